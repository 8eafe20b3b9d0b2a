'use strict';

// The watch for a stop of the route, on a page of its own in place of the console's: a stop the
// page heard is told, none is null, and a page loaded since the watch (the console back after its
// page's process crashed) fails the check instead of passing it unmade.
const test = require('node:test');
const assert = require('node:assert/strict');

const { watchForTheStop, stopSinceTheWatch, stopSeen } = require('./application-run.js');

// A page with the host's event bridge, and a session that runs scripts in it as the web driver
// does (the script as a function's body, `args` as its arguments).
class FakeConsole {
  constructor() {
    this.load();
    this.session = { execute: async (script, args = []) => this.run(script, args) };
  }

  load() {
    const listeners = [];
    this.page = { __JUCE__: { backend: { addEventListener: (name, listener) => listeners.push({ name, listener }) } } };
    this.emit = (name, value) => listeners.filter((l) => l.name === name).forEach((l) => l.listener(value));
  }

  run(script, args) {
    // eslint-disable-next-line no-new-func
    return new Function('window', 'args', `return (function () { ${script} }).apply(null, args);`)(this.page, args);
  }
}

test('a stop the page heard is told, and none is null', async () => {
  const run = { view: new FakeConsole() };
  await watchForTheStop(run);
  run.view.emit('meter', { running: true, error: '' });
  assert.equal(await stopSinceTheWatch(run, 'running'), null);
  run.view.emit('meter', { running: false, error: 'The sound server stopped.' });
  run.view.emit('meter', { running: false, error: 'later' });
  const stop = await stopSinceTheWatch(run, 'stopped');
  assert.equal(stop.meter.error, 'The sound server stopped.', 'the first status that said so');

  await watchForTheStop(run);
  assert.equal(await stopSinceTheWatch(run, 'watched again'), null, 'a new watch starts afresh');
});

test('a page loaded since the watch fails the check, saying why', async () => {
  const run = { view: new FakeConsole() };
  await watchForTheStop(run);
  run.view.emit('meter', { running: false, error: 'gone' });
  run.view.load();
  await assert.rejects(stopSinceTheWatch(run, 'after the crash'),
    /after the crash: the page that watched for a stop of the route is gone .* cannot be checked/);

  // Watched again on the new page, it tells again.
  await watchForTheStop(run);
  assert.equal(await stopSinceTheWatch(run, 'watched on the new page'), null);
});

test('waiting for a stop fails at once where the page that watched is gone', async () => {
  const run = { view: new FakeConsole(), app: { exitCode: null, signalCode: null } };
  await watchForTheStop(run);
  setTimeout(() => run.view.emit('meter', { running: false, error: 'The sound server stopped.' }), 100);
  assert.equal((await stopSeen(run, 'the server ended')).meter.error, 'The sound server stopped.');

  await watchForTheStop(run);
  run.view.load();
  const started = Date.now();
  await assert.rejects(stopSeen(run, 'after the crash', 60000), /cannot be checked/);
  assert.ok(Date.now() - started < 5000, 'it failed only once the wait was over');
});
