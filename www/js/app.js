// The page's wiring: the buttons and tabs, the views' changes, the app's launch links, the
// sign-in and server forms. What each part does lives in its own script (notices, schedule,
// records, sign_in_again, bookings, microphone).
(function () {
  'use strict';

  const nav = window.TavuNavigation;
  const studio = window.Studio;
  const native = window.OrvexNative;
  const forms = window.TavuForms;
  const notices = window.TavuNotices;
  const schedule = window.TavuSchedule;
  const records = window.TavuRecords;
  const bookings = window.TavuBookings;
  const $ = (id) => document.getElementById(id);

  // Signed out by the server: the schedule shows the sign-in (the notice says why, with 登录).
  notices.onSignedOut(() => {
    if (studio.serverUrl()) schedule.show();
  });

  // The progress line under the top bar while the studio server is asked something.
  studio.onBusy((busy) => {
    $('progress').hidden = !busy;
    document.querySelector('main').setAttribute('aria-busy', String(busy));
  });

  $('sign-in').addEventListener('submit', async (event) => {
    event.preventDefault();
    if (!forms.check(event.target)) return;
    const data = new FormData(event.target);
    try {
      await studio.signIn(data.get('username'), data.get('password'));
      event.target.reset();
      notices.notify('');
      schedule.show();
    } catch (error) {
      notices.failed(error);
    }
  });

  const actions = {
    'server-settings': () => native && native.showServerSettings(),
    refresh: () => schedule.show(),
    export: schedule.exportCsv,
    'sign-out': async () => { await studio.signOut(); schedule.show(); },
    microphone: window.TavuMicrophone.toggle,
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
    const saved = bookings.takeConfirmation();
    if (!notices.failureShown()) notices.notify(''); // a confirmation was for the view left
    if (view === 'schedule') schedule.show(saved);
    if (view === 'booking') bookings.prepare();
  });

  // Launch actions of the app: "booking", "client-create", "schedule", "flash", "record:<id>".
  window.addEventListener('tavu:launch', (event) => {
    const action = String(event.detail || '');
    if (action.startsWith('record:')) records.open(action.slice('record:'.length));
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
