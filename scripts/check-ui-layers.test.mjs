// The web interface's import order: each case is a small source tree the checker
// must accept or reject, with the words it must say.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const CHECKER = path.join(path.dirname(fileURLToPath(import.meta.url)), 'check-ui-layers.mjs');

function check(files) {
  const root = mkdtempSync(path.join(tmpdir(), 'quorvel-ui-layers-'));
  try {
    for (const [name, text] of Object.entries(files)) {
      mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
      writeFileSync(path.join(root, name), text);
    }
    const run = spawnSync(process.execPath, [CHECKER, root], { encoding: 'utf8', timeout: 20_000 });
    return { status: run.status, out: run.stdout + run.stderr };
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

// Every level once, each importing the level below it.
const LAYERED = {
  'api/index.ts': "export const call = () => 1;\n",
  'theme/theme.ts': "import { call } from '../api';\nexport const theme = call;\n",
  'styles/index.css': "@import './tokens.css';\n",
  'styles/tokens.css': ':root {}\n',
  'stores/page.ts': "import { call } from '../api';\nexport const page = call;\n",
  'hooks/usePage.ts': "import { page } from '../stores/page';\nexport const usePage = page;\n",
  'lib/format.ts': "import { usePage } from '../hooks/usePage';\nexport const format = usePage;\n",
  'components/Modal.tsx': "import { format } from '../lib/format';\nexport const Modal = format;\n",
  'overlays/Focus.tsx': "import { Modal } from '../components/Modal';\nexport const Focus = Modal;\n",
  'pages/Today.tsx': "import { Focus } from '../overlays/Focus';\nimport { Card } from './today/Card';\nexport const Today = [Focus, Card];\n",
  // A page's own parts: the top-level file's folder, and files within a folder.
  'pages/today/Card.tsx': "import { cardText } from './rows';\nimport './Card.css';\nexport const Card = cardText;\n",
  'pages/today/rows.ts': "export const cardText = 'x';\n",
  'pages/today/Card.css': '.card {}\n',
  'pages/SettingsPage.tsx': "import { Pickers } from './settings/pickers/Pickers';\nexport const Settings = Pickers;\n",
  'pages/settings/pickers/Pickers.tsx': "import { format } from '../../../lib/format';\nexport const Pickers = format;\n",
  'shell/App.tsx': "import { Today } from '../pages/Today';\nconst Lazy = () => import('../pages/Today');\nexport const App = [Today, Lazy];\n",
  'main.tsx': "import { App } from './shell/App';\nimport './styles/index.css';\nvoid App;\n",
  'test/fakeShell.ts': "import { App } from '../shell/App';\nexport const fake = App;\n",
  'lib/format.test.ts': "import { fake } from '../test/fakeShell';\nvoid fake;\n",
  // A commented-out import names nothing.
  'api/notes.ts': "// import { App } from '../shell/App';\nexport {};\n",
};

test('a tree that imports one way passes', () => {
  const { status, out } = check(LAYERED);
  assert.equal(status, 0, out);
  assert.match(out, /every import follows the order/);
});

for (const [name, files, said] of [
  ['a static import from above', { 'lib/limits.ts': "import type { Values } from '../overlays/Focus';\n" }, 'lib/limits.ts:1 imports "../overlays/Focus" (overlays sits above lib)'],
  ['a dynamic import from above', { 'api/notices.ts': "export async function f() {\n  await import('../stores/page');\n}\n" }, 'api/notices.ts:2 imports "../stores/page" (stores sits above api)'],
  ['an import type from above', { 'stores/x.ts': "type P = import('../pages/Today').T;\n" }, 'stores/x.ts:1 imports "../pages/Today" (pages sits above stores)'],
  ['a re-export from above', { 'components/all.ts': "export * from '../shell/App';\n" }, 'components/all.ts:1 imports "../shell/App" (shell sits above components)'],
  ['a test that reaches above its folder', { 'api/x.test.ts': "vi.mock('../stores/page', () => ({}));\n" }, 'api/x.test.ts:1 imports "../stores/page" (stores sits above api)'],
  ['a style sheet from a folder above', { 'styles/more.css': "@import '../pages/today.css';\n" }, 'styles/more.css:1 imports "../pages/today.css" (pages sits above styles)'],
  ['a test helper in the app', { 'pages/testPage.tsx': "import { fake } from '../test/fakeShell';\n" }, 'pages/testPage.tsx:1 imports "../test/fakeShell" (test helpers are for tests only)'],
  ['a folder in no layer', { 'widgets/Chip.tsx': 'export {};\n' }, 'widgets/Chip.tsx is in no known layer'],
  ['an import from outside the sources', { 'api/x.ts': "import '../../vite.config';\n" }, 'api/x.ts:1 imports "../../vite.config" from outside'],
  ['a page that imports another page\'s part', { 'pages/settings/rows.ts': "import { cardText } from '../today/rows';\n" }, 'pages/settings/rows.ts:1 imports "../today/rows" (a part of another page; pages share through components or lib)'],
  ['a top-level page that imports another page\'s folder', { 'pages/InsightsPage.tsx': "import { Pickers } from './settings/pickers/Pickers';\n" }, 'pages/InsightsPage.tsx:1 imports "./settings/pickers/Pickers" (a part of another page'],
  ['a page that imports a shared file beside the pages', { 'pages/AppsPage.tsx': "import { shared } from './shared';\n", 'pages/shared.ts': 'export const shared = 1;\n' }, 'pages/AppsPage.tsx:1 imports "./shared" (a part of another page'],
  ['a page\'s test that mocks another page\'s part', { 'pages/today/Card.test.tsx': "vi.mock('../settings/pickers/Pickers', () => ({}));\n" }, 'pages/today/Card.test.tsx:1 imports "../settings/pickers/Pickers" (a part of another page'],
  [
    'two stores that import each other',
    { 'stores/dnd.ts': "import { session } from './focus';\nexport const dnd = session;\n", 'stores/focus.ts': "import { dnd } from './dnd';\nexport const session = dnd;\n" },
    'stores/dnd.ts -> stores/focus.ts -> stores/dnd.ts imports in a circle',
  ],
  [
    'a circle through a folder index',
    { 'api/index.ts': "export * from './notices';\n", 'api/notices.ts': "import { call } from '.';\nexport const n = call;\n" },
    'api/index.ts -> api/notices.ts -> api/index.ts imports in a circle',
  ],
]) {
  test(`fails on ${name}`, () => {
    const { status, out } = check({ ...LAYERED, ...files });
    assert.equal(status, 1, out);
    assert.ok(out.includes(`ui layers: ${said}`), out);
  });
}
