// The reload that ends a factory reset. Behind a function of its own so tests can stand in
// for it: a test document cannot really reload.

let reloader: () => void = () => window.location.reload();

export function reloadPage(): void {
  reloader();
}

/** Puts `next` in place of the real reload and hands back the one it replaced. */
export function replacePageReload(next: () => void): () => void {
  const previous = reloader;
  reloader = next;
  return previous;
}
