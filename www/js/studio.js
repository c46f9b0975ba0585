// The studio server: its address (kept by the app), the signed-in session, and its API.
(function () {
  'use strict';

  const native = window.OrvexNative;

  function serverUrl() {
    if (native && native.getServerUrl()) return native.getServerUrl();
    try { return JSON.parse(localStorage.getItem('orvex_api_base') || '""'); } catch { return ''; }
  }

  const pad = (n) => String(n).padStart(2, '0');
  // The local calendar day of a time, as the studio server names days: "2026-12-16".
  function dayOf(time) {
    const date = new Date(time);
    return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
  }
  const today = () => dayOf(Date.now());

  // A request the server has not answered in this time is given up: every wait ends.
  const requestTimeout = 15000;

  // Requests under way, for the page's progress line.
  let pending = 0;
  const busyListeners = [];
  function busy(change) {
    pending += change;
    for (const listener of busyListeners) listener(pending > 0);
  }

  let token = native ? native.getSavedSession() : '';

  // Who signed in last, so that signing in again asks only for the password. Forgotten when the
  // user signs out; kept when the studio ends the session.
  const userKey = 'tavu_user';
  function rememberedUser() {
    try { return localStorage.getItem(userKey) || ''; } catch { return ''; }
  }
  function remember(user) {
    try {
      if (user) localStorage.setItem(userKey, user);
      else localStorage.removeItem(userKey);
    } catch { /* storage refused: the user name is asked again */ }
  }

  // A failure the page can show: its text is always ours, never a server's or the engine's.
  function failure(text, extra) {
    return Object.assign(new Error(text), { userText: text }, extra);
  }

  function statusText(status) {
    if (status === 400 || status === 422) return '填写的内容有误，请检查后重试';
    if (status === 403) return '没有权限进行此操作';
    if (status === 404) return '找不到要的内容';
    if (status === 409) return '与已有内容冲突，请刷新后重试';
    if (status >= 500) return '工作室服务器出错，请稍后再试';
    return `工作室服务器拒绝了请求（${status}）`;
  }

  async function call(method, path, body, texts = {}) {
    if (method !== 'GET') firstDay = null; // a change: the day asked for early may not hold it
    const used = token;
    // Someone who never signed in (or signed out) is asked to sign in, not told of an expiry.
    if (!used && path !== '/api/auth/login') throw failure('请先登录', { signedOut: true });
    const headers = { 'Content-Type': 'application/json' };
    if (used) headers.Authorization = 'Bearer ' + used;
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), requestTimeout);
    busy(+1);
    try {
      let response;
      try {
        response = await fetch(serverUrl() + path, {
          method, headers, body: body === undefined ? undefined : JSON.stringify(body),
          signal: abort.signal,
        });
      } catch {
        if (abort.signal.aborted) throw failure('工作室服务器没有响应', { offline: true });
        throw failure('无法连接工作室服务器', { offline: true });
      }
      if (response.status === 401) {
        // A session the user already left (signed out or in anew meanwhile) is no news.
        const current = token === used;
        if (current) endSession();
        throw failure('登录已失效，请重新登录', { signedOut: current, stale: !current });
      }
      if (!response.ok) throw failure(texts[response.status] || statusText(response.status));
      let data;
      try {
        data = await response.json();
      } catch {
        if (abort.signal.aborted) throw failure('工作室服务器没有响应', { offline: true });
        data = null;
      }
      if (data === null || typeof data !== 'object' || Array.isArray(data)) {
        throw failure('工作室服务器的回应无法识别');
      }
      return data;
    } finally {
      clearTimeout(timer);
      busy(-1);
    }
  }

  // The session is over (the studio's word or the user's): the desktop widgets end theirs too.
  function endSession() {
    token = '';
    if (native) native.publishWidget('{}', '', '', true);
  }

  // Hands today's schedule and the session to the app, for the desktop widgets.
  // An answer for a session or studio the user has left meanwhile is not handed on.
  async function publish() {
    const [server, used] = [serverUrl(), token];
    const snapshot = await call('GET', `/api/counselor/widget?date=${today()}&mask=1`);
    if (native && serverUrl() === server && token === used) {
      native.publishWidget(JSON.stringify(snapshot), token, server, true);
    }
    return snapshot;
  }

  const scheduleOf = (date) => call('GET', `/api/appointments?date=${encodeURIComponent(date)}`);

  // Signed in, today's schedule is asked for as soon as this script runs, while the page's other
  // scripts load; the first showing of the day takes that answer, if it comes soon.
  let firstDay = null;
  if (token && serverUrl()) {
    const asked = { date: today(), at: Date.now(), answer: scheduleOf(today()) };
    asked.answer.catch(() => {}); // its failure is the showing's to tell
    firstDay = asked;
  }
  function schedule(date = today()) {
    const early = firstDay;
    firstDay = null;
    if (early && early.date === date && Date.now() - early.at < 5000) return early.answer;
    return scheduleOf(date);
  }

  window.Studio = {
    serverUrl,
    today,
    dayOf,
    // `listener(true)` while a request is under way, `listener(false)` when none is.
    onBusy(listener) { busyListeners.push(listener); },
    signedIn: () => token !== '',
    // The user name of the last sign-in ('' when none is known or the user signed out).
    user: rememberedUser,
    async signIn(username, password) {
      let answer;
      try {
        answer = await call('POST', '/api/auth/login', { username, password });
      } catch (error) {
        if (error.signedOut) throw failure('用户名或密码不正确');
        throw error;
      }
      token = answer.token;
      remember(username); // the widgets get the session with the day, once it is shown
    },
    async signOut() {
      try { await call('POST', '/api/auth/logout'); } catch { /* signed out locally anyway */ }
      endSession();
      remember('');
    },
    schedule,
    publish,
    // `overlap`: the user chose to book over a session already in the slot.
    book: (booking) => call('POST', '/api/appointments', booking,
      { 409: '该时段已有预约，请另选时间' }),
    addClient: (name, phone) => call('POST', '/api/clients', { name, phone }),
    addNote: (text) => call('POST', '/api/notes', { text }),
    record: (id) => call('GET', `/api/records/${encodeURIComponent(id)}`),
  };
})();
