// Talks to the native-messaging host as the web client's extension would, and reports each
// step on the console, which the test reads from the browser's standard error.
// config.js, written by the test, defines E2E_CONFIG: host, port, logFilePaths (per run name),
// barcode.
importScripts('config.js');

const kWait = 45000;
const kScanWait = 20000;

function log(text) {
  console.log('E2E ' + text);
}

function same(a, b) {
  return JSON.stringify(a) === JSON.stringify(b);
}

// One connection to the host. Answers are claimed by a predicate (their "type" and
// "query_id"); chunks are joined by "num" into the message they carry.
class Connection {
  constructor(host) {
    this.inbox = [];
    this.waiters = [];
    this.chunks = new Map();
    this.closed = null;
    this.port = chrome.runtime.connectNative(host);
    this.port.onMessage.addListener((message) => this.receive(message));
    this.disconnected = new Promise((resolve) => {
      this.port.onDisconnect.addListener(() => {
        const error = chrome.runtime.lastError;
        this.closed = error ? error.message : 'disconnected';
        for (const waiter of this.waiters.splice(0))
          waiter.reject(new Error(waiter.what + ': port closed (' + this.closed + ')'));
        resolve();
      });
    });
  }

  receive(message) {
    if (message.type === 17) {
      const key = String(message.query_id);
      let parts = this.chunks.get(key);
      if (!parts) {
        parts = new Array(message.count).fill(null);
        this.chunks.set(key, parts);
      }
      parts[message.num - 1] = message.chunk;
      if (parts.every((p) => p !== null)) {
        this.chunks.delete(key);
        this.receive(JSON.parse(parts.join('')));
      }
      return;
    }
    const index = this.waiters.findIndex((w) => w.match(message));
    if (index >= 0)
      this.waiters.splice(index, 1)[0].resolve(message);
    else
      this.inbox.push(message);
  }

  // The first message, already received or still to come, that the predicate accepts.
  expect(what, match, timeout = kWait) {
    const index = this.inbox.findIndex(match);
    if (index >= 0)
      return Promise.resolve(this.inbox.splice(index, 1)[0]);
    if (this.closed !== null)
      return Promise.reject(new Error(what + ': port closed (' + this.closed + ')'));
    return new Promise((resolve, reject) => {
      const waiter = {what, match, reject};
      const timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(waiter), 1);
        reject(new Error(what + ': no answer in ' + timeout + ' ms'));
      }, timeout);
      waiter.resolve = (message) => {
        clearTimeout(timer);
        resolve(message);
      };
      this.waiters.push(waiter);
    });
  }

  send(message) {
    this.port.postMessage(message);
  }

  // A Call and its CallResult; an Error answer fails the run.
  async call(object, queryId, method, params, extra = {}) {
    this.send(Object.assign({type: 2, cls_id: object, query_id: queryId, method, params}, extra));
    const answer = await this.expect(method, (m) => (m.type === 3 || m.type === 11) && m.query_id === queryId);
    if (answer.type === 11)
      throw new Error(method + ': error ' + answer.error_num + ' ' + answer.error_descr);
    return answer;
  }
}

function check(condition, what, detail) {
  if (!condition)
    throw new Error(what + (detail === undefined ? '' : ': ' + JSON.stringify(detail).slice(0, 300)));
}

// ASCII that the writer must escape ('"' and '\'), varied so that a chunk out of place shows.
function padding(size) {
  const alphabet = 'abcdefghijklmnopqrstuvwxyz0123456789"\\ ';
  let seed = 12345;
  const out = new Array(size);
  for (let i = 0; i < size; ++i) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    out[i] = alphabet[seed % alphabet.length];
  }
  return out.join('');
}

// Opens the scanner through the component, greeting the host with the user agent given, and
// waits for one scan. Answers the connection and the site and device ids.
async function openAndScan(name, userAgent) {
  const c = new Connection(E2E_CONFIG.host);
  let q = 0;

  // 1. Init and the root service.
  c.send({type: 0, userAgent});
  const init = await c.expect('Init', (m) => m.type === 1);
  check(same(init, {retVal: true, type: 1}), 'InitResult', init);
  c.send({type: 4, query_id: ++q});
  const root = await c.expect('Describe', (m) => m.type === 5 && m.query_id === q);
  check(root.cls_name === 'AddInServiceEx', 'DescribeResult', root);
  const service = root.cls_id;
  log(name + ' service ' + service);

  // 2. A reply beyond the browser's frame limit comes in chunks; the port stays open.
  const pad = padding(2 * 1024 * 1024);
  const echoed = await c.call(service, ++q, 'init', [], {pad});
  check(echoed.pad === pad, 'init pad', echoed.pad && echoed.pad.length);
  log(name + ' chunked reply joined');

  // 3. Loading announces the class before the answer.
  const load = await c.call(service, ++q, 'loadAddIn', ['AddIn', 'x']);
  check(same(load.retVal, {classes_name: ['AddIn.InputDevice'], retVal: true}), 'loadAddIn', load.retVal);
  const announced = await c.expect('registerClassName',
                                   (m) => m.type === 15 && m.cls_id === service && m.method === 'registerClassName', 0);
  check(same(announced.params, ['AddIn.InputDevice']), 'registerClassName', announced.params);

  // 4. The component site.
  const created = await c.call(service, ++q, 'createInstance', ['AddIn.InputDevice']);
  const info = created.retVal && created.retVal.AddnInfo;
  check(info && info.AutoFill === true && info.nMethods === 20, 'createInstance', created.retVal);
  const site = created.retVal.cls_id;
  log(name + ' site ' + site);

  // 5. The driver's description.
  const described = await c.call(site, ++q, 'callExt', ['GetDescription', null]);
  const xml = described.params[1];
  check(described.retVal === true && typeof xml === 'string' && xml.includes('Name="Input device driver"') &&
            xml.includes('DriverVersion="10.6.2.1"'),
        'GetDescription', described);

  // 6. Connection parameters.
  const parameters = [['Port', E2E_CONFIG.port], ['Suffix', 13], ['LogType', 0], ['LogFilePath', E2E_CONFIG.logFilePaths[name]]];
  for (const [key, value] of parameters) {
    const set = await c.call(site, ++q, 'callExt', ['SetParameter', key, value]);
    check(set.retVal === true, 'SetParameter ' + key, set);
  }

  // 7. Open; the test scans once this line appears.
  const opened = await c.call(site, ++q, 'callExt', ['Open', null]);
  const device = opened.params[1];
  check(opened.retVal === true && /^InputDevice#[0-9]{12}$/.test(device), 'Open', opened);
  log('opened ' + name + ' ' + device);

  // 8. The scan.
  const event = await c.expect('externalEvent',
                               (m) => m.type === 15 && m.cls_id === site && m.method === 'externalEvent', kScanWait);
  check(same(event.params, [device, 'Barcode', E2E_CONFIG.barcode]), 'externalEvent', event.params);
  log(name + ' scanned');
  return {c, q, site, device};
}

async function run() {
  // The whole conversation.
  const full = await openAndScan('full', navigator.userAgent);
  const {c, site, device} = full;
  let q = full.q;
  const closed = await c.call(site, ++q, 'callExt', ['Close', device]);
  check(closed.retVal === true, 'Close', closed);
  const done = await c.call(site, ++q, 'done', []);
  check(done.retVal === null, 'done', done);
  c.send({type: 10, cls_id: site});
  c.send({type: 12});
  await Promise.race([c.disconnected, new Promise((_, reject) => setTimeout(() => reject(new Error('Quit: port still open')), kWait))]);
  log('full run ended');

  // Abandoned after the scan: the test kills the browser and the host sees end of input. Its
  // user agent ends in an unpaired surrogate, which must not move the log out of the user's folder.
  log('abandon');
  await openAndScan('abandon', navigator.userAgent + '\udc00');
}

run().then(() => log('PASS'), (error) => log('FAIL ' + error.message));
