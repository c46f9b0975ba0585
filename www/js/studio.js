// The studio server: its address (kept by the app), the signed-in session, and its API.
(function () {
  'use strict';

  const native = window.OrvexNative;

  function serverUrl() {
    if (native && native.getServerUrl()) return native.getServerUrl();
    try { return JSON.parse(localStorage.getItem('orvex_api_base') || '""'); } catch (e) { return ''; }
  }

  function today() {
    const now = new Date();
    const pad = (n) => String(n).padStart(2, '0');
    return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  }

  let token = native ? native.getSavedSession() : '';

  async function call(method, path, body) {
    const used = token;
    const headers = { 'Content-Type': 'application/json' };
    if (used) headers.Authorization = 'Bearer ' + used;
    let response;
    try {
      response = await fetch(serverUrl() + path, {
        method, headers, body: body === undefined ? undefined : JSON.stringify(body),
      });
    } catch (e) {
      throw new Error('无法连接工作室服务器');
    }
    const data = await response.json().catch(() => ({}));
    if (response.status === 401) {
      if (token === used) token = ''; // unless another sign-in happened meanwhile
      throw Object.assign(new Error(data.error || '登录已失效，请重新登录'), { signedOut: true });
    }
    if (!response.ok) throw new Error(data.error || `服务器返回 ${response.status}`);
    return data;
  }

  // Hands today's schedule and the session to the app, for the desktop widgets.
  async function publish() {
    const snapshot = await call('GET', `/api/counselor/widget?date=${today()}&mask=1`);
    if (native) native.publishWidget(JSON.stringify(snapshot), token, serverUrl(), true);
    return snapshot;
  }

  window.Studio = {
    serverUrl,
    today,
    signedIn: () => token !== '',
    async signIn(username, password) {
      const answer = await call('POST', '/api/auth/login', { username, password });
      token = answer.token;
      await publish();
    },
    async signOut() {
      try { await call('POST', '/api/auth/logout'); } catch (e) { /* signed out locally anyway */ }
      token = '';
      if (native) native.publishWidget('{}', '', '', true);
    },
    schedule: () => call('GET', `/api/appointments?date=${today()}`),
    publish,
    book: (client, start, minutes) => call('POST', '/api/appointments', { client, start, minutes }),
    addClient: (name, phone) => call('POST', '/api/clients', { name, phone }),
    addNote: (text) => call('POST', '/api/notes', { text }),
    record: (id) => call('GET', `/api/records/${encodeURIComponent(id)}`),
  };
})();
