/* Polling: what the page asks the server, and when. Every second the clock and the counters,
 * and by the view shown the aircraft feed (map) or the log; every 5 s the downlink formats (statistics) or the
 * selected aircraft's profile (map); every 9 s the range outline (map); every 60 s the charts (statistics); every
 * 3 min the METAR and every hour the TAF (weather). A view coming into sight asks for its data at once. */

const TIMERS = [
  [1000, (app) => {
    app.header.showClock();
    app.header.poll();
    if (app.view === 'map') app.feed.poll();
    if (app.view === 'log') app.log.poll();
  }],
  [5000, (app) => {
    if (app.view === 'stats') app.statistics.pollDf();
    if (app.view === 'map' && app.selected) app.profile.poll();
  }],
  [9000, (app) => { if (app.view === 'map') app.mapLayer.pollRange(); }],
  [60000, (app) => { if (app.view === 'stats') app.statistics.pollCharts(); }],
  [180000, (app) => { if (app.view === 'weather') app.weather.loadMetar(); }],
  [3600000, (app) => { if (app.view === 'weather') app.weather.loadTaf(); }]
];

export class Poller {
  constructor(app) {
    this.app = app;
    this.timers = [];
  }

  start() {
    for (const [ms, poll] of TIMERS) this.timers.push(setInterval(() => poll(this.app), ms));
  }

  // The view has come into sight: it is brought up to date at once.
  enterView(view) {
    const app = this.app;
    if (view === 'map') {
      app.mapLayer.invalidateSize();
      app.feed.poll();
      app.mapLayer.pollRange();
    } else if (view === 'stats') {
      app.statistics.renderCounterCards();
      app.statistics.pollCharts();
      app.statistics.pollDf();
    } else if (view === 'log') {
      app.log.poll();
    } else if (view === 'weather') {
      app.weather.load();
    }
  }
}
