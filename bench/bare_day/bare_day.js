// The least a page can do to show the day: one request for today's schedule (the studio's
// address and the session in the page's query), the list built in one go, the app's markup and
// style. Says on the console when the day is painted, as the app's page does.
(async function () {
  'use strict';

  const query = new URLSearchParams(location.search);
  const pad = (n) => String(n).padStart(2, '0');
  const now = new Date();
  const date = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  const response = await fetch(`${query.get('server')}/api/appointments?date=${date}`, {
    headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + query.get('token') },
  });
  const day = await response.json();
  const sessions = day.sessions;
  document.getElementById('today-title').textContent = `今日排班 · ${day.date}`;
  document.getElementById('today-hint').textContent = `共 ${sessions.length} 位来访者`;
  const list = document.getElementById('sessions');
  for (const session of sessions) {
    const item = document.createElement('li');
    const time = document.createElement('span');
    time.className = 'time';
    time.textContent = `${session.start}–${session.end}`;
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = session.name;
    item.append(time, name);
    if (session.endEpoch <= Date.now()) {
      const link = document.createElement('button');
      link.type = 'button';
      link.className = 'link';
      link.textContent = '咨询记录';
      item.append(link);
    }
    list.append(item);
  }
  requestAnimationFrame(() => setTimeout(() => {
    console.debug(`the day is painted: ${sessions.length} sessions`);
  }));
})();
