(function () {
  'use strict';

  const nav = window.TavuNavigation;
  const native = window.OrvexNative;

  for (const tab of document.querySelectorAll('.tabs button')) {
    tab.addEventListener('click', () => nav.go(tab.dataset.view));
  }
  document.getElementById('back').addEventListener('click', () => nav.back());

  const server = native && native.getServerUrl ? native.getServerUrl() : '';
  document.getElementById('server-url').textContent = server || '未设置';

  // Launch actions of the app ("booking", "client-create", "schedule", "flash", "record:<id>").
  window.addEventListener('tavu:launch', (event) => {
    const action = String(event.detail || '');
    if (action.startsWith('record:')) {
      document.getElementById('record-id').textContent = action.slice('record:'.length);
      nav.go('record');
    } else {
      nav.go(action);
    }
  });

  nav.start('schedule');
})();
