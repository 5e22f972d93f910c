// Tests of the bridge's page script (resources/lumo-bridge.js) under Node.js: the script runs in
// a fresh context whose window.chrome.webview is a fake that records posted requests and lets
// the test deliver replies as the host would.
//
// Usage: node page_script_test.js <path of lumo-bridge.js>
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const vm = require('node:vm');

const scriptPath =
    process.argv[2] || path.join(__dirname, '..', '..', 'resources', 'lumo-bridge.js');
const scriptText = fs.readFileSync(scriptPath, 'utf8');
// The function table shared with the host's tests.
const functions =
    JSON.parse(fs.readFileSync(path.join(__dirname, 'bridge_functions.json'), 'utf8'));

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

// window.chrome.webview as the page sees it. Requests are kept as the host receives them: the
// JSON text of the posted value.
class FakeWebView {
  constructor() {
    this.listeners = new Set();
    this.requests = [];
  }
  addEventListener(type, listener) {
    assert.equal(type, 'message');
    this.listeners.add(listener);
  }
  removeEventListener(type, listener) {
    assert.equal(type, 'message');
    this.listeners.delete(listener);
  }
  postMessage(value) {
    this.requests.push(JSON.parse(JSON.stringify(value)));
  }
  // Delivers a message event carrying `data` (a parsed reply, as PostWebMessageAsJson gives).
  deliver(data) {
    for (const listener of [...this.listeners]) listener({ data });
  }
  lastRequest() {
    return this.requests[this.requests.length - 1];
  }
}

// The host's close query script, read from its C++ string literals in bridge_protocol.h.
const closeQueryScript = (() => {
  const header = fs.readFileSync(
      path.join(__dirname, '..', '..', 'src', 'bridge', 'bridge_protocol.h'), 'utf8');
  const start = header.indexOf('kCloseQueryScript =');
  const end = header.indexOf(';\n', start);
  const literals = header.slice(start, end).match(/"(?:[^"\\]|\\.)*"/g);
  return literals.map((literal) => JSON.parse(literal)).join('');
})();

function loadPage(href = 'lumo:///index.html') {
  const webview = new FakeWebView();
  const context = { chrome: { webview }, location: { href } };
  context.window = context;
  vm.createContext(context);
  vm.runInContext(scriptText, context, { filename: scriptPath });
  return { lumo: context.lumo, webview, context };
}

// Resolves to ['resolved', value] or ['rejected', reason] once the promise settles, or to
// ['pending'] when it has not settled after the pending jobs ran.
async function outcome(promise) {
  const settled = promise.then((v) => ['resolved', v], (e) => ['rejected', e]);
  const pending = new Promise((resolve) => setImmediate(() => resolve(['pending'])));
  return Promise.race([settled, pending]);
}

function functionAt(lumo, name) {
  return name.split('.').reduce((object, key) => object && object[key], lumo);
}

test('every function posts its ID with its argument object, or {} when it takes none', () => {
  const { lumo, webview } = loadPage();
  for (const { id, name } of functions) {
    const fn = functionAt(lumo, name);
    assert.equal(typeof fn, 'function', `lumo.${name}`);
    const args = { probe: name };
    // hello and isRuntime go through the object itself, the grouped functions through window.lumo.
    const holder = name.includes('.') ? functionAt(lumo, name.split('.')[0]) : lumo;
    fn.call(holder, args);
    const request = webview.lastRequest();
    assert.equal(request.id, id, `lumo.${name}`);
    assert.match(request.uuid, UUID_V4);
    assert.deepEqual(request.data, fn.length === 0 ? {} : args, `lumo.${name}`);
    assert.deepEqual(Object.keys(request), ['id', 'uuid', 'data']);
  }

  // No function beyond the table.
  const names = [];
  for (const [key, value] of Object.entries(lumo)) {
    if (key === 'call' || key === 'events') continue;
    if (typeof value === 'function') names.push(key);
    else for (const sub of Object.keys(value)) names.push(`${key}.${sub}`);
  }
  assert.deepEqual(names.sort(), functions.map((f) => f.name).sort());
});

test('fileExists resolves with the matching reply, once', async () => {
  const { lumo, webview } = loadPage();
  const promise = lumo.files.fileExists({ filePath: 'a.txt' });
  const request = webview.lastRequest();
  assert.deepEqual(request, { id: 30001, uuid: request.uuid, data: { filePath: 'a.txt' } });
  assert.equal(webview.listeners.size, 1);

  // Replies to other calls, and messages that are no replies, change nothing.
  webview.deliver({ uuid: '00000000-0000-4000-8000-000000000000', success: true, result: false });
  webview.deliver('lumo-webbrowser-clicked');
  webview.deliver(null);
  assert.deepEqual(await outcome(promise), ['pending']);
  assert.equal(webview.listeners.size, 1);

  webview.deliver({ uuid: request.uuid, success: true, result: true });
  assert.deepEqual(await outcome(promise), ['resolved', true]);
  assert.equal(webview.listeners.size, 1);  // the one listener stays for later calls
});

test('a failure reply rejects with its result text', async () => {
  const { lumo, webview } = loadPage();
  const promise = lumo.files.fileExists({ filePath: '' });
  const { uuid } = webview.lastRequest();
  webview.deliver({ uuid, success: false, result: 'Missing filePath' });
  assert.deepEqual(await outcome(promise), ['rejected', 'Missing filePath']);
  assert.equal(webview.listeners.size, 1);

  // success decides by truthiness: a reply without it is a failure.
  const second = lumo.hello();
  webview.deliver({ uuid: webview.lastRequest().uuid, result: 'x' });
  assert.deepEqual(await outcome(second), ['rejected', 'x']);
});

test('a function called without its argument object sends no data member', () => {
  const { lumo, webview } = loadPage();
  lumo.files.fileExists();
  assert.deepEqual(Object.keys(webview.lastRequest()), ['id', 'uuid']);
  lumo.call('10001', {});
  assert.equal(webview.lastRequest().id, '10001');
});

test('1,000 calls in flight are each settled once, by their own reply, in any order', async () => {
  const { lumo, webview } = loadPage();
  const count = 1000;
  const settled = new Array(count).fill(0);
  const promises = [];
  for (let i = 0; i < count; ++i) {
    promises.push(lumo.files.fileExists({ filePath: `f${i}` }).then(
        (value) => { ++settled[i]; return value; },
        (reason) => { ++settled[i]; return `rejected ${reason}`; }));
  }
  const requests = webview.requests.slice();
  assert.equal(new Set(requests.map((r) => r.uuid)).size, count, 'uuids are unique');
  assert.equal(webview.listeners.size, 1, 'one listener serves every call');

  // Answer in a scrambled order; the odd ones fail; every reply arrives twice.
  const order = requests.map((_, i) => (i * 7919) % count);
  assert.equal(new Set(order).size, count);
  for (const i of order) {
    const reply = i % 2 === 0
      ? { uuid: requests[i].uuid, success: true, result: requests[i].data.filePath }
      : { uuid: requests[i].uuid, success: false, result: `no ${i}` };
    webview.deliver(reply);
    webview.deliver(reply);
  }
  const results = await Promise.all(promises);
  for (let i = 0; i < count; ++i) {
    assert.equal(results[i], i % 2 === 0 ? `f${i}` : `rejected no ${i}`);
  }
  assert.ok(settled.every((n) => n === 1));
  assert.equal(webview.listeners.size, 1);
});

test('the uuid follows the version 4 template, its digits from the random source', () => {
  const { lumo, webview, context } = loadPage();
  const realRandom = Math.random;
  const uuidFor = (random) => {
    context.testRandom = random;
    vm.runInContext('Math.random = testRandom;', context);
    lumo.hello();
    return webview.lastRequest().uuid;
  };
  assert.equal(uuidFor(() => 0), '00000000-0000-4000-8000-000000000000');
  assert.equal(uuidFor(() => 1 - 2 ** -40), 'ffffffff-ffff-4fff-bfff-ffffffffffff');
  // Each random number gives eight digits (0.5: 80000000) and the variant digit one of 8, 9, a, b.
  assert.equal(uuidFor(() => 0.5), '80000000-8000-4000-a000-000080000000');
  assert.equal(uuidFor(() => 0.25), '40000000-4000-4000-9000-000040000000');
  const seen = new Set();
  for (let i = 0; i < 2000; ++i) {
    const uuid = uuidFor(realRandom);
    assert.match(uuid, UUID_V4);
    seen.add(uuid);
  }
  assert.equal(seen.size, 2000);
});

test('host event scripts reach the page handlers; a close query closes by default', () => {
  const { lumo, webview, context } = loadPage();
  vm.runInContext('lumo.events.onCloseQuery();', context);
  assert.equal(webview.lastRequest().id, 50001);
  const before = webview.requests.length;
  vm.runInContext('lumo.events.onMainMenuItemClick("12");', context);
  vm.runInContext('lumo.events.onTrayMenuItemClick("3");', context);
  vm.runInContext('lumo.events.onTrayIconClick();', context);
  vm.runInContext('lumo.events.onNotificationClick("welcome");', context);
  vm.runInContext('lumo.events.onSecondInstance(["/opt/app", "a b"]);', context);
  assert.equal(webview.requests.length, before, 'the default handlers do nothing');

  const seen = [];
  lumo.events.onMainMenuItemClick = (itemId) => seen.push(itemId);
  lumo.events.onNotificationClick = (name) => seen.push(name);
  vm.runInContext('lumo.events.onMainMenuItemClick("12");', context);
  vm.runInContext('lumo.events.onNotificationClick("a\\"b\\u2028");', context);
  lumo.events.onSecondInstance = (args) => seen.push(JSON.stringify(args));  // an array of the page's realm
  vm.runInContext('lumo.events.onSecondInstance(["/opt/app", "a b"]);', context);
  assert.deepEqual(seen, ['12', 'a"b\u2028', '["/opt/app","a b"]']);
});

test('pages that are not the application\'s own are refused at once, sending nothing', async () => {
  const own = ['file:///index.html', 'lumo:///app/page.html', 'LUMO:///index.html'];
  const foreign = ['https://example.com/', 'http://127.0.0.1:8080/remote.html',
                   'file://server/share/index.html', 'about:blank', 'about:srcdoc', ''];
  for (const href of own) {
    const { lumo, webview } = loadPage(href);
    lumo.hello();
    assert.equal(webview.requests.length, 1, href);
  }
  for (const href of foreign) {
    const { lumo, webview } = loadPage(href);
    await assert.rejects(lumo.window.getTitle(),
                         (reason) => reason === "window.lumo is available only to the " +
                                                "application's own pages", href);
    await assert.rejects(lumo.app.close(), /only to the application's own pages/, href);
    assert.equal(webview.requests.length, 0, href);
  }
});

test('the close query reports a handler that fails as a close request with the reason', async () => {
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  const cases = [
    { handler: undefined, expected: { id: 50001, reason: undefined } },  // the default closes
    { handler: 'function () {}', expected: null },  // keeps the window open
    { handler: 'function () { return Promise.resolve(); }', expected: null },
    { handler: 'function () { throw new TypeError("boom"); }',
      expected: { id: 50001, reason: 'TypeError: boom' } },
    { handler: 'function () { return Promise.reject(new Error("later")); }',
      expected: { id: 50001, reason: 'Error: later' } },
    { handler: 'async function () { undefinedName(); }',
      expected: { id: 50001, reason: 'ReferenceError: undefinedName is not defined' } },
    { replace: 'window.lumo = undefined;',
      expected: { id: 50001, reason: "TypeError: Cannot read properties of undefined (reading 'events')" } },
  ];
  for (const c of cases) {
    const { webview, context } = loadPage();
    if (c.handler) vm.runInContext('lumo.events.onCloseQuery = ' + c.handler + ';', context);
    if (c.replace) vm.runInContext(c.replace, context);
    vm.runInContext(closeQueryScript, context);
    await settle();
    const label = c.handler || c.replace || 'default';
    if (c.expected === null) {
      assert.equal(webview.requests.length, 0, label);
      continue;
    }
    assert.equal(webview.requests.length, 1, label);
    const request = webview.lastRequest();
    assert.equal(request.id, c.expected.id, label);
    assert.equal(request.data.reason, c.expected.reason, label);
  }
});
