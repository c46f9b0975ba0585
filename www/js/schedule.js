// Today's schedule: loaded from the studio server and shown (then the widgets get the day, with
// client names masked), exported as CSV, and kept current: loaded again after a failure by
// itself, and at the times TavuScheduleTiming gives while it is seen.
(function () {
  'use strict';

  const nav = window.TavuNavigation;
  const studio = window.Studio;
  const native = window.OrvexNative;
  const notices = window.TavuNotices;
  const timing = window.TavuScheduleTiming;
  const $ = (id) => document.getElementById(id);

  // The day on screen: what the export writes, and what the reloads keep current.
  let shown = null;

  // `saved` is the confirmation of a saving that led here: it stays on screen whatever the
  // load says, and a failed widget update after it is only a quieter note.
  async function show(saved = '') {
    const hasServer = studio.serverUrl() !== '';
    $('no-server').hidden = hasServer;
    $('sign-in').hidden = !hasServer || studio.signedIn();
    $('today').hidden = !hasServer || !studio.signedIn();
    if (!hasServer || !studio.signedIn()) {
      shown = null;
      const signIn = $('sign-in');
      if (hasServer && !signIn.username.value) signIn.username.value = studio.user();
      if (saved) notices.notify(saved);
      return;
    }
    let snapshot;
    try {
      snapshot = await studio.schedule(); // the day first: it is what the user waits for
    } catch (error) {
      if (saved && !error.signedOut && !error.stale) {
        notices.notify(`${saved}；${notices.userText(error)}`, { error: true, retry: () => show() });
      } else {
        notices.failed(error, () => show());
      }
      if (error.offline || !error.signedOut) retry.failed();
      return;
    }
    render(snapshot);
    if (!saved && notices.failureShown()) notices.notify(''); // what failed before holds no more
    // Then the widgets get the day, with client names masked. When that fails the day on screen
    // holds: the widgets are brought up to date by the next load, asked for by itself.
    let widgetsLater = false;
    try {
      await studio.publish();
    } catch (error) {
      if (error.signedOut) {
        notices.failed(error, () => show());
        return;
      }
      widgetsLater = !error.stale;
    }
    if (widgetsLater) retry.failed(); // waiting longer each time, as for the day itself
    else retry.succeeded();
    if (saved) notices.notify(saved + (widgetsLater ? '（桌面小组件稍后更新）' : ''));
  }

  // After a failed load the schedule is asked for again by itself: when the window comes back
  // into focus, when the network returns, and after the wait TavuScheduleTiming.retryDelay gives.
  const retry = (() => {
    let timer = 0;
    let delay = 0;
    let pending = false;
    const again = () => {
      if (!pending) return;
      clearTimeout(timer);
      show();
    };
    window.addEventListener('focus', again);
    window.addEventListener('online', again);
    return {
      failed() {
        pending = true;
        delay = timing.retryDelay(delay);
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

  // The day shown is today's, and as it is now: loaded again when TavuScheduleTiming.nextReload
  // says while it is seen, and when the window comes back after ten minutes away. A reload due
  // while the schedule is not on screen waits until it is.
  const freshness = (() => {
    const away = 10 * 60 * 1000;
    let timer = 0;
    let leftAt = 0;
    const seen = () => nav.current() === 'schedule' && !document.hidden;
    function reloadIfSeen() {
      if (seen()) show();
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
        timer = setTimeout(reloadIfSeen, timing.nextReload(snapshot.sessions, Date.now()));
      },
    };
  })();

  // Sessions of the day before that run past midnight: listed first on the new day, marked, until
  // they end. They stay their own day's in its count and its export.
  let overnight = [];

  function render(snapshot) {
    const sessions = Array.isArray(snapshot.sessions) ? snapshot.sessions : [];
    const date = snapshot.date || studio.today();
    const now = Date.now();
    if (shown && shown.date !== date) {
      overnight = shown.snapshot.sessions.filter(
        (session) => session.endEpoch > now && !sessions.some((today) => today.id === session.id));
    }
    overnight = overnight.filter((session) => session.endEpoch > now);
    shown = { date, snapshot: { ...snapshot, date, sessions } };
    freshness.loaded({ sessions: [...overnight, ...sessions] }); // loaded again as they end too
    $('today-title').textContent = `今日排班 · ${date}`;
    $('today-hint').textContent = sessions.length ? `共 ${sessions.length} 位来访者` : '今日无咨询';
    const rows = [...overnight, ...sessions];
    const list = $('sessions');
    list.replaceChildren(...rows.slice(0, firstScreen).map(row));
    // The rest after the first screen is painted, a frame at a time, unless another day is
    // drawn meanwhile.
    const drawing = ++drawn;
    const more = (from) => {
      if (drawing !== drawn || from >= rows.length) return;
      list.append(...rows.slice(from, from + laterRows).map(row));
      afterPaint(() => more(from + laterRows));
    };
    afterPaint(() => {
      console.debug(`the day is painted: ${rows.length} sessions`); // a trace for the app's log
      more(firstScreen);
    });
  }

  // Runs `then` once the next frame is painted.
  const afterPaint = (then) => requestAnimationFrame(() => setTimeout(then));

  // Rows drawn with the first paint (more than a tall screen holds), then per later frame.
  const firstScreen = 60;
  const laterRows = 400;
  let drawn = 0;

  function row(session) {
    const now = Date.now();
    const item = document.createElement('li');
    const time = document.createElement('span');
    time.className = 'time';
    time.textContent = `${session.start}–${session.end}`;
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = session.name;
    item.append(time, name);
    if (overnight.includes(session)) {
      const mark = document.createElement('span');
      mark.className = 'hint';
      mark.textContent = '前一天开始，进行中';
      item.append(mark);
    }
    if (session.endEpoch <= now) {
      const link = document.createElement('button'); // reached with Tab, opened with Enter
      link.type = 'button';
      link.className = 'link';
      link.textContent = '咨询记录';
      link.setAttribute('aria-label', `咨询记录：${session.start}–${session.end} ${session.name}`);
      link.addEventListener('click', () => window.TavuRecords.open(session.id));
      item.append(link);
    }
    return item;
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
  async function exportCsv() {
    try {
      const snapshot = shown ? shown.snapshot : await studio.schedule();
      native.saveFile(`今日排班-${snapshot.date}.csv`, 'text/csv', base64Of(window.TavuCsv.scheduleCsv(snapshot)));
    } catch (error) {
      notices.failed(error, exportCsv);
    }
  }

  window.TavuSchedule = {
    show,
    exportCsv,
    // The day on screen when it is `date`'s, else null.
    shownDay: (date) => (shown && shown.date === date ? shown.snapshot : null),
  };
})();
