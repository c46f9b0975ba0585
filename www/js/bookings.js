// The forms that save to the studio server (新建预约, 新建来访, 快速记录): nothing typed is lost
// unasked. A form with input is unsaved until it is saved: switching views asks first, and
// leaving the page (closing, quitting, reloading) makes the app ask. A booking in the past or
// over another session is confirmed first.
(function () {
  'use strict';

  const nav = window.TavuNavigation;
  const studio = window.Studio;
  const forms = window.TavuForms;
  const notices = window.TavuNotices;
  const questions = window.TavuQuestions;
  const schedule = window.TavuSchedule;
  const { signedIn } = window.TavuSignInAgain;
  const $ = (id) => document.getElementById(id);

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
    if (!questions.leave()) return false;
    form.reset();
    forms.clear(form);
    dirty.delete(form.id);
    return true;
  }

  nav.guard(mayLeave);

  // The booking's own answer decides; the schedule shown after it (which updates the widgets)
  // keeps saying so, and a failure there never leaves the form filled for a second booking.
  let confirmation = '';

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
          notices.notify(done);
        }
      } catch (error) {
        notices.failed(error, () => form.requestSubmit());
      } finally {
        button.disabled = false;
      }
    });
  }

  async function book(data) {
    const date = data.get('date');
    const start = forms.clockTime(data.get('start'));
    const minutes = Number(data.get('minutes'));
    const booking = { client: data.get('client').trim(), date, start, minutes };
    const [hours, mins] = start.split(':').map(Number);
    const begins = new Date(`${date}T00:00:00`);
    begins.setHours(hours, mins);
    if (begins.getTime() < Date.now() &&
        !questions.confirm('仍要预约吗？', `${date} ${start} 已经过去。`, '仍然预约')) {
      return false;
    }
    // The day's sessions, to warn of an overlap; a day that cannot be loaded now does not stop
    // the booking (the studio server has the last word on its slots).
    let day = schedule.shownDay(date);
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
      const overlap = `与 ${clash.start}–${clash.end} ${clash.name} 的咨询时间重叠。`;
      if (!questions.confirm('仍要预约吗？', overlap, '仍然预约')) return false;
      booking.overlap = true;
    }
    return studio.book(booking);
  }

  submitted($('booking-form'), signedIn(book), '预约已保存');
  submitted($('client-form'), signedIn((data) =>
    studio.addClient(data.get('name').trim(), data.get('phone').trim())), '来访者已登记');
  submitted($('flash-form'), signedIn((data) => studio.addNote(data.get('text'))), '记录已保存');

  $('booking-form').start.addEventListener('change', (event) => {
    const time = forms.clockTime(event.target.value);
    if (time) event.target.value = time;
  });

  window.TavuBookings = {
    // A new booking is for today unless the user picks another day.
    prepare() {
      const form = $('booking-form');
      if (!dirty.has(form.id)) form.date.value = studio.today();
    },
    // The confirmation of the booking that led to the schedule, said once.
    takeConfirmation() {
      const saved = confirmation;
      confirmation = '';
      return saved;
    },
  };
})();
