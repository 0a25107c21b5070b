// Layout checks on the rendered page, shared by the browser tests: the boxes of the
// visible texts and controls, and the faults a user would see among them.
import type { Page } from '@playwright/test'

/**
 * The layout faults of the page as it is drawn now, one line each:
 * - "overlap: A | B": two texts, two controls, or a text and a control that is not its
 *   own, cross each other;
 * - "cut: A": a text is cut off by a box that hides its overflow, or lies above or left of
 *   a scrolling box where no scrolling can reach it.
 * Boxes are compared within one layer (the page, or one pop-up, tooltip, modal or toast
 * placed on top of it), after clipping by their scrolling ancestors.
 */
export function layoutFaults(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    // Touching boxes and the antialiased edge of a glyph are not a fault.
    const TOL = 1.5
    const CONTROLS = [
      'input',
      'textarea',
      'button',
      '[role=button]',
      '.n-base-selection',
      '.n-input',
      '.n-input-number',
      '.n-color-picker-trigger',
      '.n-slider',
      '.n-radio',
      '.n-switch',
      '.key-cap',
      '.key-show',
      '.key-frame',
    ].join(',')
    type Rect = { left: number; top: number; right: number; bottom: number }
    type Box = { rect: Rect; node: Node; el: Element; layer: Element; text: boolean; name: string }

    const layerOf = (el: Element): Element => {
      let e = el
      while (e.parentElement && e.parentElement !== document.body) e = e.parentElement
      return e
    }
    const visible = (el: Element) => el.checkVisibility({ opacityProperty: true, visibilityProperty: true })
    const intersect = (a: Rect, b: Rect): Rect => ({
      left: Math.max(a.left, b.left),
      top: Math.max(a.top, b.top),
      right: Math.min(a.right, b.right),
      bottom: Math.min(a.bottom, b.bottom),
    })
    const empty = (r: Rect) => r.right - r.left <= TOL || r.bottom - r.top <= TOL
    const nameOf = (el: Element, text?: string) => {
      const what =
        text ?? el.getAttribute('data-field') ?? el.getAttribute('data-key') ?? (el as HTMLElement).innerText ?? ''
      return `${el.tagName.toLowerCase()}.${[...el.classList].slice(0, 2).join('.')} "${what.trim().slice(0, 40)}"`
    }

    /** The rectangle as far as its clipping ancestors show it, and whether it is cut where no scrolling reaches. */
    function clip(el: Element, r: Rect): { shown: Rect; cut: boolean } {
      let shown: Rect = { left: r.left, top: r.top, right: r.right, bottom: r.bottom }
      let cut = false
      for (let e: Element | null = el; e && e !== document.documentElement; e = e.parentElement) {
        const s = getComputedStyle(e)
        if (e !== el && (s.overflowX !== 'visible' || s.overflowY !== 'visible')) {
          const b = e.getBoundingClientRect()
          const box = {
            left: b.left + e.clientLeft,
            top: b.top + e.clientTop,
            right: b.left + e.clientLeft + e.clientWidth,
            bottom: b.top + e.clientTop + e.clientHeight,
          }
          const scrolls = (o: string) => o === 'auto' || o === 'scroll'
          // A scrolling box reaches what lies below or right of it, not what lies before its start.
          const reach = {
            left: scrolls(s.overflowX) ? box.left - e.scrollLeft : box.left,
            top: scrolls(s.overflowY) ? box.top - e.scrollTop : box.top,
            right: scrolls(s.overflowX) ? Infinity : box.right,
            bottom: scrolls(s.overflowY) ? Infinity : box.bottom,
          }
          const before = shown
          shown = intersect(shown, box)
          const unreachable =
            before.left < reach.left - TOL ||
            before.top < reach.top - TOL ||
            before.right > reach.right + TOL ||
            before.bottom > reach.bottom + TOL
          // Wholly out of sight is hidden on purpose (or scrolled away), unless no scrolling brings it back.
          if (empty(shown))
            return { shown, cut: cut || ((scrolls(s.overflowY) || scrolls(s.overflowX)) && unreachable) }
          if (unreachable) cut = true
        }
        if (s.position === 'fixed') break
      }
      return { shown, cut }
    }

    const boxes: Box[] = []
    const faults = new Set<string>()
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT)
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const parent = n.parentElement
      if (
        !parent ||
        !n.textContent?.trim() ||
        ['SCRIPT', 'STYLE', 'NOSCRIPT'].includes(parent.tagName) ||
        !visible(parent)
      )
        continue
      const range = document.createRange()
      range.selectNodeContents(n)
      for (const r of range.getClientRects()) {
        if (r.width <= 0.5 || r.height <= 0.5) continue
        const { shown, cut } = clip(parent, r)
        const name = nameOf(parent, n.textContent)
        if (cut) faults.add(`cut: ${name}`)
        if (!empty(shown)) boxes.push({ rect: shown, node: n, el: parent, layer: layerOf(parent), text: true, name })
      }
    }
    for (const el of document.body.querySelectorAll(CONTROLS)) {
      if (!visible(el)) continue
      const r = el.getBoundingClientRect()
      if (r.width <= 0.5 || r.height <= 0.5) continue
      const { shown } = clip(el, r)
      if (!empty(shown)) boxes.push({ rect: shown, node: el, el, layer: layerOf(el), text: false, name: nameOf(el) })
    }

    for (let i = 0; i < boxes.length; i++) {
      for (let j = i + 1; j < boxes.length; j++) {
        const a = boxes[i]
        const b = boxes[j]
        if (a.layer !== b.layer || a.node === b.node || empty(intersect(a.rect, b.rect))) continue
        // A control's own texts and inner parts lie inside it.
        if (a.node.contains(b.node) || b.node.contains(a.node)) continue
        faults.add(`overlap: ${a.name} | ${b.name}`)
      }
    }
    return [...faults]
  })
}
