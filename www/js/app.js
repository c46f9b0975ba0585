(function () {
  'use strict';

  const nav = window.TavuNavigation;
  const studio = window.Studio;
  const native = window.OrvexNative;
  const $ = (id) => document.getElementById(id);

  function notify(text, error) {
    const notice = $('notice');
    notice.textContent = text;
    notice.classList.toggle('error', Boolean(error));
    notice.hidden = !text;
  }

  // Shows a failure in our own words: an engine's error (a TypeError, say) has none of ours.
  const userText = (error) => (error && error.userText) || '出现问题，请重试';

  function failed(error) {
    if (error && error.stale) return;
    const text = userText(error);
    notify(text, true);
    if (error && error.signedOut) {
      showSchedule();
      // Signed out by the server: said once more in a notice the user acknowledges.
      setTimeout(() => alert(text), 0);
    }
  }

  // --- Today's schedule ---

  // `saved` is the confirmation of a saving that led here: it stays on screen whatever the
  // load says, and a failed widget update after it is only a quieter note.
  async function showSchedule(saved = '') {
    const hasServer = studio.serverUrl() !== '';
    $('no-server').hidden = hasServer;
    $('sign-in').hidden = !hasServer || studio.signedIn();
    $('today').hidden = !hasServer || !studio.signedIn();
    if (!hasServer || !studio.signedIn()) {
      if (saved) notify(saved);
      return;
    }
    let widgetsLater = false;
    try {
      try {
        await studio.publish(); // the widgets get the day with client names masked
      } catch (error) {
        if (!saved || error.signedOut) throw error;
        widgetsLater = true;
      }
      renderSchedule(await studio.schedule());
      retry.succeeded();
      if (saved) notify(saved + (widgetsLater ? '（桌面小组件稍后更新）' : ''));
      else if ($('notice').classList.contains('error')) notify(''); // what failed before holds no more
    } catch (error) {
      if (saved && !error.signedOut && !error.stale) notify(`${saved}；${userText(error)}`, true);
      else failed(error);
      if (error.offline || !error.signedOut) retry.failed();
    }
  }

  // After a failed load the schedule is asked for again by itself: when the window comes back
  // into focus, when the network returns, and after 5 s, 10 s, 20 s… up to every 5 minutes.
  const retry = (() => {
    let timer = 0;
    let delay = 0;
    let pending = false;
    const again = () => {
      if (!pending) return;
      clearTimeout(timer);
      showSchedule();
    };
    window.addEventListener('focus', again);
    window.addEventListener('online', again);
    return {
      failed() {
        pending = true;
        delay = Math.min(delay ? delay * 2 : 5000, 300000);
        clearTimeout(timer);
        timer = setTimeout(again, delay);
      },
      succeeded() {
        pending = false;
        delay = 0;
        clearTimeout(timer);
      },
    };
  })();

  function renderSchedule(snapshot) {
    const sessions = Array.isArray(snapshot.sessions) ? snapshot.sessions : [];
    $('today-title').textContent = `今日排班 · ${snapshot.date || studio.today()}`;
    $('today-hint').textContent = sessions.length ? `共 ${sessions.length} 位来访者` : '今日无咨询';
    const list = $('sessions');
    list.replaceChildren();
    const now = Date.now();
    for (const session of sessions) {
      const item = document.createElement('li');
      const time = document.createElement('span');
      time.className = 'time';
      time.textContent = `${session.start}–${session.end}`;
      const name = document.createElement('span');
      name.className = 'name';
      name.textContent = session.name;
      item.append(time, name);
      if (session.endEpoch <= now) {
        const link = document.createElement('button'); // reached with Tab, opened with Enter
        link.type = 'button';
        link.className = 'link';
        link.textContent = '咨询记录';
        link.setAttribute('aria-label', `咨询记录：${session.start}–${session.end} ${session.name}`);
        link.addEventListener('click', () => openRecord(session.id));
        item.append(link);
      }
      list.append(item);
    }
  }

  function base64Of(text) {
    const bytes = new TextEncoder().encode(text);
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  async function exportSchedule() {
    try {
      const snapshot = await studio.schedule();
      native.saveFile(`今日排班-${snapshot.date}.csv`, 'text/csv', base64Of(window.TavuCsv.scheduleCsv(snapshot)));
    } catch (error) {
      failed(error);
    }
  }

  // --- Records ---

  async function openRecord(id) {
    $('record-id').textContent = id;
    for (const field of ['record-client', 'record-time', 'record-notes']) $(field).textContent = '';
    nav.go('record');
    try {
      const record = await studio.record(id);
      $('record-client').textContent = `来访者：${record.client}`;
      $('record-time').textContent = `${record.date} ${record.start}–${record.end}`;
      $('record-notes').textContent = record.notes || '（暂无记录内容）';
    } catch (error) {
      failed(error);
    }
  }

  // --- Forms: each saves to the studio server; leaving one with unsaved input asks first ---

  const dirty = new Set();
  for (const form of document.querySelectorAll('form[data-guarded]')) {
    form.addEventListener('input', () => dirty.add(form.id));
  }

  function mayLeave(current) {
    const form = document.querySelector(`.view[data-view="${current}"] form[data-guarded]`);
    if (!form || !dirty.has(form.id)) return true;
    if (!confirm('有未保存的内容，确定要放弃吗？')) return false;
    form.reset();
    dirty.delete(form.id);
    return true;
  }

  function go(view) {
    if (view === nav.current()) return;
    if (!mayLeave(nav.current())) return;
    nav.go(view);
  }

  function submitted(form, action, done) {
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      try {
        await action(new FormData(form));
        form.reset();
        dirty.delete(form.id);
        if (form.id === 'booking-form') {
          confirmation = done; // for the schedule shown next, which says it
          nav.go('schedule');
        } else {
          notify(done);
        }
      } catch (error) {
        failed(error);
      }
    });
  }

  // The booking's own answer decides; the schedule shown after it (which updates the widgets)
  // keeps saying so, and a failure there never leaves the form filled for a second booking.
  let confirmation = '';
  submitted($('booking-form'), (data) =>
    studio.book(data.get('client'), data.get('start'), Number(data.get('minutes'))), '预约已保存');
  submitted($('client-form'), (data) => studio.addClient(data.get('name'), data.get('phone')), '来访者已登记');
  submitted($('flash-form'), (data) => studio.addNote(data.get('text')), '记录已保存');

  $('sign-in').addEventListener('submit', async (event) => {
    event.preventDefault();
    const data = new FormData(event.target);
    try {
      await studio.signIn(data.get('username'), data.get('password'));
      event.target.reset();
      notify('');
      showSchedule();
    } catch (error) {
      failed(error);
    }
  });

  // --- Microphone level check (capture only; nothing is recorded) ---

  let microphone = null;

  async function toggleMicrophone() {
    if (microphone) {
      microphone.stream.getTracks().forEach((track) => track.stop());
      microphone.context.close();
      microphone = null;
      $('mic-toggle').textContent = '开始检测';
      $('mic-status').textContent = '';
      $('level').style.width = '0';
      return;
    }
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const context = new AudioContext();
      const analyser = context.createAnalyser();
      context.createMediaStreamSource(stream).connect(analyser);
      const samples = new Uint8Array(analyser.fftSize);
      microphone = { stream, context };
      $('mic-toggle').textContent = '停止检测';
      $('mic-status').textContent = '麦克风工作正常，请说话测试音量。';
      const draw = () => {
        if (!microphone) return;
        analyser.getByteTimeDomainData(samples);
        let peak = 0;
        for (const sample of samples) peak = Math.max(peak, Math.abs(sample - 128));
        $('level').style.width = `${Math.min(100, (peak / 128) * 100)}%`;
        requestAnimationFrame(draw);
      };
      draw();
    } catch {
      $('mic-status').textContent = '无法使用麦克风：请在朗序菜单的“麦克风权限…”中允许使用。';
    }
  }

  // --- Wiring ---

  const actions = {
    'server-settings': () => native && native.showServerSettings(),
    refresh: () => showSchedule(),
    export: exportSchedule,
    'sign-out': async () => { await studio.signOut(); showSchedule(); },
    microphone: toggleMicrophone,
  };
  document.addEventListener('click', (event) => {
    const button = event.target.closest('[data-action]');
    if (button && actions[button.dataset.action]) actions[button.dataset.action]();
  });
  for (const tab of document.querySelectorAll('.tabs button')) {
    tab.addEventListener('click', () => go(tab.dataset.view));
  }
  $('back').addEventListener('click', () => nav.back());
  nav.onChange((view) => {
    const saved = confirmation;
    confirmation = '';
    if (view === 'schedule') showSchedule(saved);
  });

  // Launch actions of the app: "booking", "client-create", "schedule", "flash", "record:<id>".
  window.addEventListener('tavu:launch', (event) => {
    const action = String(event.detail || '');
    if (action.startsWith('record:')) openRecord(action.slice('record:'.length));
    else go(action);
  });

  // The studio server's address, kept by the app: an address it does not take, it says why
  // itself; one it takes starts the page anew with it (signed out).
  const serverForm = $('server-form');
  serverForm.server.value = studio.serverUrl();
  serverForm.addEventListener('submit', (event) => {
    event.preventDefault();
    const address = serverForm.server.value.trim();
    if (native) native.setServerUrl(address);
  });
  if (studio.serverUrl()) {
    // The studio's help page: a web link, which the app opens in the browser.
    $('help-link').href = studio.serverUrl() + '/help';
    $('help-link').hidden = false;
  }
  nav.start('schedule'); // shows the schedule, loading it once
})();
