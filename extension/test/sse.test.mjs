import assert from 'node:assert/strict';
import { test } from 'node:test';
import { EventStreamParser } from '../src/sse.js';

// What the server sends, with the line ends a stream may use.
const STREAM = [
  'event: blocklist-changed\ndata: connected\n\n',
  ': keep-alive\n\n',
  'event: blocklist-changed\r\ndata: {}\r\n\r\n',
  'data: first\rdata: second\r\r',
  'event:blocklist-changed\ndata:  two spaces\nid: 7\nretry: 100\n\n',
  'event: no-data\n\n',
  'data\n\n',
  'event: blocklist-changed\ndata: {"x":"é"}\n\n',
].join('');

const EXPECTED = [
  { type: 'blocklist-changed', data: 'connected' },
  { type: 'blocklist-changed', data: '{}' },
  { type: 'message', data: 'first\nsecond' },
  { type: 'blocklist-changed', data: ' two spaces' },
  { type: 'message', data: '' },
  { type: 'blocklist-changed', data: '{"x":"é"}' },
];

function parseAll(pieces) {
  const parser = new EventStreamParser();
  return pieces.flatMap((piece) => parser.push(piece));
}

test('one piece and one character at a time give the same events', () => {
  assert.deepEqual(parseAll([STREAM]), EXPECTED);
  assert.deepEqual(parseAll([...STREAM]), EXPECTED);
});

test('every split into two and three pieces gives the same events', () => {
  for (let i = 0; i <= STREAM.length; i++) {
    assert.deepEqual(parseAll([STREAM.slice(0, i), STREAM.slice(i)]), EXPECTED, `split at ${i}`);
  }
  for (let i = 0; i < STREAM.length; i += 3) {
    for (let j = i; j <= STREAM.length; j += 5) {
      assert.deepEqual(parseAll([STREAM.slice(0, i), '', STREAM.slice(i, j), STREAM.slice(j)]), EXPECTED, `split at ${i}, ${j}`);
    }
  }
});

test('bytes split inside a character decode whole through a streaming decoder', () => {
  const bytes = new TextEncoder().encode(STREAM);
  for (let i = 0; i <= bytes.length; i++) {
    const decoder = new TextDecoder();
    const parser = new EventStreamParser();
    const events = [
      ...parser.push(decoder.decode(bytes.slice(0, i), { stream: true })),
      ...parser.push(decoder.decode(bytes.slice(i), { stream: true })),
    ];
    assert.deepEqual(events, EXPECTED, `split at byte ${i}`);
  }
});

test('a byte-order mark opens the stream; an unfinished event is held back', () => {
  const parser = new EventStreamParser();
  assert.deepEqual(parser.push('\ufeffevent: blocklist-changed\ndata: connected\n'), []);
  assert.deepEqual(parser.push('\n'), [{ type: 'blocklist-changed', data: 'connected' }]);
  // A "\r" at the end of a piece followed by a "\n" is one line end, not a blank line.
  assert.deepEqual(parser.push('data: a\r'), []);
  assert.deepEqual(parser.push('\ndata: b\n'), []);
  assert.deepEqual(parser.push('\n'), [{ type: 'message', data: 'a\nb' }]);
});
