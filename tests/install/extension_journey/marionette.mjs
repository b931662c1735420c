// A minimal client of Firefox's remote control (Marionette): "LENGTH:JSON"
// frames over TCP, commands [0, id, name, params], replies [1, id, error, result].
import net from 'node:net';

// The key under which WebDriver names an element.
export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class MarionetteError extends Error {
  constructor(command, error) {
    super(`${command}: ${error.error}: ${error.message}`);
    this.code = error.error;
  }
}

export class Marionette {
  #socket;
  #buffer = Buffer.alloc(0);
  #waiting = new Map();
  #next = 1;
  #hello;
  #closed = null;

  /** Connects to 127.0.0.1:port; rejects when nothing listens or no greeting comes within timeoutMs. */
  static connect(port, timeoutMs = 5000) {
    return new Promise((resolve, reject) => {
      const client = new Marionette();
      const socket = net.connect(port, '127.0.0.1');
      const timer = setTimeout(() => {
        socket.destroy();
        reject(new Error(`no greeting from Marionette on port ${port}`));
      }, timeoutMs);
      client.#socket = socket;
      client.#hello = (hello) => {
        clearTimeout(timer);
        if (hello.marionetteProtocol !== 3) reject(new Error(`Marionette protocol ${hello.marionetteProtocol}`));
        else resolve(client);
      };
      socket.on('data', (chunk) => client.#read(chunk));
      socket.on('error', (err) => {
        clearTimeout(timer);
        reject(err);
        client.#fail(err);
      });
      socket.on('close', () => client.#fail(new Error('Marionette closed the connection')));
    });
  }

  #fail(err) {
    this.#closed ??= err;
    for (const { reject } of this.#waiting.values()) reject(err);
    this.#waiting.clear();
  }

  #read(chunk) {
    this.#buffer = Buffer.concat([this.#buffer, chunk]);
    for (;;) {
      const colon = this.#buffer.indexOf(0x3a);
      if (colon < 0) return;
      const length = Number(this.#buffer.subarray(0, colon).toString());
      if (this.#buffer.length < colon + 1 + length) return;
      const message = JSON.parse(this.#buffer.subarray(colon + 1, colon + 1 + length).toString());
      this.#buffer = this.#buffer.subarray(colon + 1 + length);
      if (this.#hello) {
        const hello = this.#hello;
        this.#hello = null;
        hello(message);
        continue;
      }
      const [, id, error, result] = message;
      const waiter = this.#waiting.get(id);
      if (!waiter) continue;
      this.#waiting.delete(id);
      if (error) waiter.reject(new MarionetteError(waiter.name, error));
      else waiter.resolve(result);
    }
  }

  /** Sends one command; its reply's result (for most commands, result.value holds the answer). */
  send(name, params = {}, timeoutMs = 60_000) {
    if (this.#closed) return Promise.reject(this.#closed);
    const id = this.#next++;
    const body = JSON.stringify([0, id, name, params]);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.#waiting.delete(id);
        reject(new Error(`${name}: no reply within ${timeoutMs} ms`));
      }, timeoutMs);
      this.#waiting.set(id, {
        name,
        resolve: (v) => {
          clearTimeout(timer);
          resolve(v);
        },
        reject: (e) => {
          clearTimeout(timer);
          reject(e);
        },
      });
      this.#socket.write(`${Buffer.byteLength(body)}:${body}`);
    });
  }

  async value(name, params, timeoutMs) {
    return (await this.send(name, params, timeoutMs))?.value;
  }

  close() {
    this.#socket.destroy();
  }

  // WebDriver commands the journey uses.
  // Marionette takes the capabilities as the command's own parameters.
  newSession(capabilities) {
    return this.send('WebDriver:NewSession', capabilities);
  }
  navigate(url) {
    return this.send('WebDriver:Navigate', { url });
  }
  url() {
    return this.value('WebDriver:GetCurrentURL');
  }
  title() {
    return this.value('WebDriver:GetTitle');
  }
  handles() {
    return this.send('WebDriver:GetWindowHandles');
  }
  handle() {
    return this.value('WebDriver:GetWindowHandle');
  }
  switchTo(handle) {
    return this.send('WebDriver:SwitchToWindow', { handle, focus: true });
  }
  find(css) {
    return this.value('WebDriver:FindElement', { using: 'css selector', value: css });
  }
  text(element) {
    return this.value('WebDriver:GetElementText', { id: element[ELEMENT] });
  }
  click(element) {
    return this.send('WebDriver:ElementClick', { id: element[ELEMENT] });
  }
  context(which) {
    return this.send('Marionette:SetContext', { value: which });
  }
  script(body, args = []) {
    return this.value('WebDriver:ExecuteScript', { script: body, args });
  }
  quit() {
    return this.send('Marionette:Quit', { flags: ['eAttemptQuit'] }, 30_000);
  }
}
