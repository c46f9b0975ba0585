(function () {
  'use strict';

  const nav = window.TavuNavigation;
  const studio = window.Studio;
  const native = window.OrvexNative;
  const forms = window.TavuForms;
  const $ = (id) => document.getElementById(id);

  // --- Notices: what holds now ---
  // A confirmation fades after a few seconds and goes when the view changes; a failure stays
  // until what failed succeeds or the user dismisses it, with 重试 where trying again helps.

  const successShown = 4000;
  let noticeTimer = 0;
  let noticeRetry = null;

  function notify(text, { error = false, retry = null } = {}) {
    const notice = $('notice');
    clearTimeout(noticeTimer);
    notice.textContent = text;
    notice.classList.toggle('error', error);
    $('notice-bar').classList.toggle('error', error);
    $('notice-bar').setAttribute('aria-live', error ? 'assertive' : 'polite');
    notice.hidden = !text;
    $('notice-bar').hidden = !text;
    noticeRetry = error ? retry : null;
    $('notice-retry').hidden = !noticeRetry;
    if (text && !error) noticeTimer = setTimeout(() => notify(''), successShown);
  }
  const failureShown = () => $('notice').classList.contains('error') && !$('notice').hidden;

  $('notice-retry').addEventListener('click', () => {
    const retry = noticeRetry;
    notify('');
    if (retry) retry();
  });
  $('notice-close').addEventListener('click', () => notify(''));

  // Shows a failure in our own words: an engine's error (a TypeError, say) has none of ours.
  const userText = (error) => (error && error.userText) || '出现问题，请重试';

  function failed(error, retry = null) {
    if (error && error.stale) return;
    const text = userText(error);
    notify(text, { error: true, retry: error && error.offline ? retry : null });
    if (error && error.signedOut && studio.serverUrl()) {
      showSchedule();
      // Signed out by the server: said once more in a notice the user acknowledges.
      if (text !== '请先登录') setTimeout(() => alert(text), 0);
    }
  }

  // The progress line under the top bar while the studio server is asked something.
  studio.onBusy((busy) => {
    $('progress').hidden = !busy;
    document.querySelector('main').setAttribute('aria-busy', String(busy));
  });

  // --- Today's schedule ---

  // The day on screen: what the export writes, and what the reloads keep current.
  let shown = null;

  // `saved` is the confirmation of a saving that led here: it stays on screen whatever the
  // load says, and a failed widget update after it is only a quieter note.
  async function showSchedule(saved = '') {
    const hasServer = studio.serverUrl() !== '';
    $('no-server').hidden = hasServer;
    $('sign-in').hidden = !hasServer || studio.signedIn();
    $('today').hidden = !hasServer || !studio.signedIn();
    if (!hasServer || !studio.signedIn()) {
      shown = null;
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
      else if (failureShown()) notify(''); // what failed before holds no more
    } catch (error) {
      if (saved && !error.signedOut && !error.stale) {
        notify(`${saved}；${userText(error)}`, { error: true, retry: () => showSchedule() });
      } else {
        failed(error, () => showSchedule());
      }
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

  // The day shown is today's, and as it is now: the schedule is loaded again at midnight, at
  // the end of each session (its record becomes reachable), every five minutes while it is
  // seen, and when the window comes back after ten minutes away. A reload due while the
  // schedule is not on screen waits until it is.
  const freshness = (() => {
    const often = 5 * 60 * 1000;
    const away = 10 * 60 * 1000;
    let timer = 0;
    let leftAt = 0;
    const seen = () => nav.current() === 'schedule' && !document.hidden;
    function nextDue(snapshot) {
      const now = Date.now();
      const midnight = new Date(now);
      midnight.setHours(24, 0, 0, 0);
      let due = Math.min(now + often, midnight.getTime());
      for (const session of snapshot.sessions || []) {
        if (session.endEpoch > now) due = Math.min(due, session.endEpoch);
      }
      return Math.max(due - now, 1000);
    }
    function reloadIfSeen() {
      if (seen()) showSchedule();
      else timer = 0; // due: the schedule's next showing loads it
    }
    function cameBack() {
      const gone = leftAt && Date.now() - leftAt >= away;
      leftAt = 0;
      if (gone || (shown && shown.date !== studio.today())) reloadIfSeen();
    }
    window.addEventListener('blur', () => { leftAt = leftAt || Date.now(); });
    document.addEventListener('visibilitychange', () => {
      if (document.hidden) leftAt = leftAt || Date.now();
      else cameBack();
    });
    window.addEventListener('focus', cameBack);
    return {
      loaded(snapshot) {
        clearTimeout(timer);
        timer = setTimeout(reloadIfSeen, nextDue(snapshot));
      },
    };
  })();

  function renderSchedule(snapshot) {
    const sessions = Array.isArray(snapshot.sessions) ? snapshot.sessions : [];
    const date = snapshot.date || studio.today();
    shown = { date, snapshot: { ...snapshot, date, sessions } };
    freshness.loaded(shown.snapshot);
    $('today-title').textContent = `今日排班 · ${date}`;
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

  // Writes the day on screen, exactly as shown and named by that day.
  async function exportSchedule() {
    try {
      const snapshot = shown ? shown.snapshot : await studio.schedule();
      native.saveFile(`今日排班-${snapshot.date}.csv`, 'text/csv', base64Of(window.TavuCsv.scheduleCsv(snapshot)));
    } catch (error) {
      failed(error, exportSchedule);
    }
  }

  // --- Records ---

  async function openRecord(id) {
    if (nav.current() !== 'record' && !nav.go('record')) return; // the user stays with a draft
    $('record-id').textContent = id;
    for (const field of ['record-client', 'record-time', 'record-notes']) $(field).textContent = '';
    try {
      const record = await studio.record(id);
      $('record-client').textContent = `来访者：${record.client}`;
      $('record-time').textContent = `${record.date} ${record.start}–${record.end}`;
      $('record-notes').textContent = record.notes || '（暂无记录内容）';
      if (failureShown()) notify('');
    } catch (error) {
      failed(error, () => openRecord(id));
    }
  }

  // --- Signing in again where the user is ---
  // A save that finds the session gone (or none) asks for the password over the form, which
  // keeps what was typed; the save is tried again once signed in.

  function signInAgain(reason) {
    const dialog = $('sign-in-again');
    const form = $('sign-in-again-form');
    $('sign-in-again-reason').textContent = reason;
    $('sign-in-again-error').textContent = '';
    form.reset();
    dialog.showModal();
    return new Promise((resolve) => {
      const finish = (signedIn) => {
        form.removeEventListener('submit', submit);
        dialog.removeEventListener('cancel', cancel);
        $('sign-in-again-cancel').removeEventListener('click', cancel);
        dialog.close();
        resolve(signedIn);
      };
      async function submit(event) {
        event.preventDefault();
        if (!forms.check(form)) return;
        const data = new FormData(form);
        try {
          await studio.signIn(data.get('username'), data.get('password'));
          finish(true);
        } catch (error) {
          $('sign-in-again-error').textContent = userText(error);
        }
      }
      function cancel(event) {
        event.preventDefault();
        finish(false);
      }
      form.addEventListener('submit', submit);
      dialog.addEventListener('cancel', cancel);
      $('sign-in-again-cancel').addEventListener('click', cancel);
    });
  }

  // --- Forms: each saves to the studio server; nothing typed is lost unasked ---
  // A form with input is unsaved until it is saved: switching views asks first, and leaving
  // the page (closing, quitting, reloading) makes the app ask.

  const dirty = new Set();
  for (const form of document.querySelectorAll('form[data-guarded]')) {
    form.addEventListener('input', () => dirty.add(form.id));
  }
  window.addEventListener('beforeunload', (event) => {
    if (dirty.size === 0) return;
    event.preventDefault();
    event.returnValue = '';
  });

  function mayLeave(current) {
    const form = document.querySelector(`.view[data-view="${current}"] form[data-guarded]`);
    if (!form || !dirty.has(form.id)) return true;
    if (!confirm('有未保存的内容，确定要放弃吗？')) return false;
    form.reset();
    forms.clear(form);
    dirty.delete(form.id);
    return true;
  }

  nav.guard(mayLeave);

  function submitted(form, action, done) {
    const button = form.querySelector('button[type="submit"]');
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      if (button.disabled || !forms.check(form)) return;
      button.disabled = true; // one save at a time: never a booking made twice
      try {
        const data = new FormData(form);
        if ((await action(data)) === false) return; // the user chose not to
        form.reset();
        forms.clear(form);
        dirty.delete(form.id);
        if (form.id === 'booking-form') {
          confirmation = done; // for the schedule shown next, which says it
          nav.go('schedule');
        } else {
          notify(done);
        }
      } catch (error) {
        failed(error, () => form.requestSubmit());
      } finally {
        button.disabled = false;
      }
    });
  }

  // An action that asks for signing in again when the session is gone, then tries once more.
  const signedIn = (action) => async (data) => {
    try {
      return await action(data);
    } catch (error) {
      if (!error.signedOut) throw error;
      if (!(await signInAgain(error.userText))) throw error;
      return action(data);
    }
  };

  // --- Bookings ---

  async function book(data) {
    const date = data.get('date');
    const start = forms.clockTime(data.get('start'));
    const minutes = Number(data.get('minutes'));
    const booking = { client: data.get('client').trim(), date, start, minutes };
    const [hours, mins] = start.split(':').map(Number);
    const begins = new Date(`${date}T00:00:00`);
    begins.setHours(hours, mins);
    if (begins.getTime() < Date.now() && !confirm(`${date} ${start} 已经过去，仍要预约吗？`)) {
      return false;
    }
    // The day's sessions, to warn of an overlap; a day that cannot be loaded now does not stop
    // the booking (the studio server has the last word on its slots).
    let day = shown && shown.date === date ? shown.snapshot : null;
    if (!day) {
      try {
        day = await studio.schedule(date);
      } catch (error) {
        if (error.signedOut) throw error;
        day = { sessions: [] };
      }
    }
    const clash = forms.overlapping(Array.isArray(day.sessions) ? day.sessions : [], start, minutes);
    if (clash) {
      const question = `与 ${clash.start}–${clash.end} ${clash.name} 的咨询时间重叠，仍要预约吗？`;
      if (!confirm(question)) return false;
      booking.overlap = true;
    }
    return studio.book(booking);
  }

  // The booking's own answer decides; the schedule shown after it (which updates the widgets)
  // keeps saying so, and a failure there never leaves the form filled for a second booking.
  let confirmation = '';
  submitted($('booking-form'), signedIn(book), '预约已保存');
  submitted($('client-form'), signedIn((data) =>
    studio.addClient(data.get('name').trim(), data.get('phone').trim())), '来访者已登记');
  submitted($('flash-form'), signedIn((data) => studio.addNote(data.get('text'))), '记录已保存');

  // A new booking is for today unless the user picks another day.
  function prepareBooking() {
    const form = $('booking-form');
    if (!dirty.has(form.id)) form.date.value = studio.today();
  }
  $('booking-form').start.addEventListener('change', (event) => {
    const time = forms.clockTime(event.target.value);
    if (time) event.target.value = time;
  });

  $('sign-in').addEventListener('submit', async (event) => {
    event.preventDefault();
    if (!forms.check(event.target)) return;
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
    } catch (error) {
      // No device is not a refusal: only a refusal is mended in the preferences.
      const missing = error && (error.name === 'NotFoundError' || error.name === 'OverconstrainedError');
      const refused = error && (error.name === 'NotAllowedError' || error.name === 'SecurityError');
      $('mic-status').textContent = missing ? '未检测到麦克风，请连接麦克风后重试。'
        : refused ? '无法使用麦克风：请在朗序菜单的“首选项”中允许使用麦克风。'
          : '无法使用麦克风，请重试。';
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
    tab.addEventListener('click', () => nav.go(tab.dataset.view));
  }
  $('back').addEventListener('click', () => nav.back());
  nav.onChange((view) => {
    const saved = confirmation;
    confirmation = '';
    if (!failureShown()) notify(''); // a confirmation was for the view left
    if (view === 'schedule') showSchedule(saved);
    if (view === 'booking') prepareBooking();
  });

  // Launch actions of the app: "booking", "client-create", "schedule", "flash", "record:<id>".
  window.addEventListener('tavu:launch', (event) => {
    const action = String(event.detail || '');
    if (action.startsWith('record:')) openRecord(action.slice('record:'.length));
    else nav.go(action);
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
