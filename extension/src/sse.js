// A text/event-stream parser fed text in pieces that may end anywhere: inside a
// line, between "\r" and "\n", or between two events. EventSource does not
// exist in a Chromium service worker, so the stream is read by fetch().

export class EventStreamParser {
  #line = '';
  #type = '';
  #data = [];
  #afterCR = false;
  #started = false;

  /** Feeds decoded text; returns the events it completed, as {type, data}. */
  push(text) {
    const events = [];
    let i = 0;
    if (text.length > 0 && !this.#started) {
      this.#started = true;
      if (text.charCodeAt(0) === 0xfeff) i = 1;
    }
    // A "\r\n" split across two pieces is one line end.
    if (this.#afterCR && text.length > 0) {
      this.#afterCR = false;
      if (text[i] === '\n') i += 1;
    }
    let start = i;
    for (; i < text.length; i++) {
      const c = text[i];
      if (c !== '\n' && c !== '\r') continue;
      this.#takeLine(this.#line + text.slice(start, i), events);
      this.#line = '';
      if (c === '\r') {
        if (i + 1 === text.length) this.#afterCR = true;
        else if (text[i + 1] === '\n') i += 1;
      }
      start = i + 1;
    }
    this.#line += text.slice(start);
    return events;
  }

  #takeLine(line, events) {
    if (line === '') {
      if (this.#data.length > 0) events.push({ type: this.#type || 'message', data: this.#data.join('\n') });
      this.#type = '';
      this.#data = [];
      return;
    }
    if (line.startsWith(':')) return;
    const colon = line.indexOf(':');
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? '' : line.slice(colon + 1);
    if (value.startsWith(' ')) value = value.slice(1);
    if (field === 'event') this.#type = value;
    else if (field === 'data') this.#data.push(value);
  }
}
