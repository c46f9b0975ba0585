// A session's record (咨询记录), opened from the schedule or a launch link.
(function () {
  'use strict';

  const nav = window.TavuNavigation;
  const studio = window.Studio;
  const notices = window.TavuNotices;
  const $ = (id) => document.getElementById(id);

  async function open(id) {
    if (nav.current() !== 'record' && !nav.go('record')) return; // the user stays with a draft
    $('record-id').textContent = id;
    for (const field of ['record-client', 'record-time', 'record-notes']) $(field).textContent = '';
    try {
      const record = await studio.record(id);
      $('record-client').textContent = `来访者：${record.client}`;
      $('record-time').textContent = `${record.date} ${record.start}–${record.end}`;
      $('record-notes').textContent = record.notes || '（暂无记录内容）';
      if (notices.failureShown()) notices.notify('');
    } catch (error) {
      notices.failed(error, () => open(id));
    }
  }

  window.TavuRecords = { open };
})();
