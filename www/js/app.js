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

  nav.start('schedule');
})();
