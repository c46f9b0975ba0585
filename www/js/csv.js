// Today's schedule as a CSV file a spreadsheet opens safely.
(function () {
  'use strict';

  // A cell a spreadsheet would run as a formula ("=", "+", "-", "@", or a tab or carriage
  // return first) starts with an apostrophe instead, which shows the text as written.
  function cell(value) {
    let text = value === undefined || value === null ? '' : String(value);
    if (/^[=+\-@\t\r]/.test(text)) text = "'" + text;
    return `"${text.replace(/"/g, '""')}"`;
  }

  function scheduleCsv(snapshot) {
    const rows = [['开始', '结束', '来访者', '记录编号']];
    const sessions = Array.isArray(snapshot.sessions) ? snapshot.sessions : [];
    for (const s of sessions) rows.push([s.start, s.end, s.name, s.id]);
    return '\ufeff' + rows.map((row) => row.map(cell).join(',')).join('\r\n') + '\r\n';
  }

  window.TavuCsv = { cell, scheduleCsv };
})();
