// A select shows its chosen value in a box whose native `title` repeats that value. The
// window's tooltip for it opens where the menu's first entry opens and can take the click
// meant for that entry; the value is on screen anyway, so the attribute is dropped.
const CHOSEN_VALUE = '.n-base-selection-input[title]'

function strip(node: Node): void {
  if (!(node instanceof Element)) return
  if (node.matches(CHOSEN_VALUE)) node.removeAttribute('title')
  for (const el of node.querySelectorAll(CHOSEN_VALUE)) el.removeAttribute('title')
}

/** Keeps the chosen value of every select under `root` free of a native tooltip, also as
 *  selects appear and their values change. */
export function keepSelectTitlesOff(root: Element): MutationObserver {
  strip(root)
  const observer = new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === 'attributes') strip(r.target)
      else r.addedNodes.forEach(strip)
    }
  })
  observer.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ['title'] })
  return observer
}
