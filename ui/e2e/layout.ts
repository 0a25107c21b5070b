// Layout checks on the rendered page, shared by the browser tests: the boxes of the
// visible texts and controls, and the faults a user would see among them.
import type { Page } from '@playwright/test'

/**
 * The layout faults of the page as it is drawn now, one line each:
 * - "overlap: A | B": two texts, two controls, or a text and a control that is not its
 *   own, cross each other;
 * - "cut: A": a text or a control is cut off by a box that hides its overflow, or lies above
 *   or left of a scrolling box where no scrolling can reach it;
 * - "sideways: A": a box scrolls sideways, or its content is shifted sideways out of it;
 * - "covered: A | tooltip B": an open tooltip lies over an enabled control and takes the
 *   clicks aimed at it;
 * - "tooltip over shade: A | B": an open tooltip or pop-over points at a button that a shade
 *   (a modal's mask, the capture card's) now covers: it stayed after its button opened what
 *   lies over the page, and is drawn above it;
 * - "contrast: A": a text that is not disabled has less contrast with what lies under it
 *   than 4.5:1 (3:1 for large text);
 * - "settling: A": colours are still changing (a transition), so the contrast waits, or A is
 *   still coming in or going out (a Vue transition), so the view has not settled;
 * - "unnamed: A": a button or link that shows no text (an icon only) has no name either
 *   (an aria-label, a title, or a named icon in it), so a screen reader reads "button";
 * - "unseen scroll: A": a scroll area holds more than it shows but draws no scroll bar;
 * - "unreadable: A": the value of an input is wider than its box, so that only part of it
 *   shows ("1" for 15);
 * - "spills: A | item B": a text or control of a list item is drawn out of its item (over the
 *   next one, or below the last);
 * - "broken word: A": a line of a text ends between two letters of one word (words of
 *   scripts that separate them by spaces: Latin, Hangul; Chinese and Japanese break
 *   between any two characters).
 * Boxes are compared within one layer (the page, or one pop-up, tooltip, modal or toast
 * placed on top of it), after clipping by their scrolling ancestors. With `coloursOnly`
 * only the contrast is checked (after a change of theme, which moves no box).
 */
export function layoutFaults(page: Page, { coloursOnly = false } = {}): Promise<string[]> {
  return page.evaluate((coloursOnly) => {
    // Colours fade and pop-ups grow in a fraction of a second (a theme change, a hover, a
    // tooltip): the check ends these transitions at once, where they would end anyway, rather
    // than wait for them. An inherited colour fades level by level (a child's fade starts when
    // its parent's colour has changed), so each round ends the transitions that the last one
    // started, until none is left.
    const COLOUR = /color|opacity|background|fill/
    for (let round = 0; round < 64; round++) {
      // (getAnimations brings pending style changes in first, with the transitions they start.)
      const running = document.getAnimations().filter((a) => a instanceof CSSTransition && a.playState === 'running')
      if (running.length === 0) break
      for (const a of running) a.finish()
    }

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
        text ??
        el.getAttribute('data-field') ??
        el.getAttribute('data-key') ??
        el.getAttribute('data-test') ??
        el.getAttribute('data-testid') ??
        (el as HTMLElement).innerText ??
        ''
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

    // Colour arithmetic of contrast: sRGB colours with alpha, composited over each other.
    type Rgba = [number, number, number, number]
    const rgba = (c: string): Rgba => {
      const v = (c.match(/[\d.]+/g) ?? []).map(Number)
      if (c.startsWith('color(srgb')) return [v[0] * 255, v[1] * 255, v[2] * 255, v[3] ?? 1]
      return [v[0] ?? 0, v[1] ?? 0, v[2] ?? 0, v[3] ?? 1]
    }
    const over = (top: Rgba, under: Rgba): Rgba => {
      const a = top[3]
      return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1) as Rgba
    }
    const luminance = (c: Rgba) => {
      const [r, g, b] = c.slice(0, 3).map((v) => {
        const s = v / 255
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4
      })
      return 0.2126 * r + 0.7152 * g + 0.0722 * b
    }
    const ratio = (a: Rgba, b: Rgba) => {
      const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
      return (hi + 0.05) / (lo + 0.05)
    }
    const show = (c: Rgba) => `rgb(${c.slice(0, 3).map(Math.round).join(',')})`
    const DISABLED = [
      ':disabled',
      '[aria-disabled=true]',
      '.n-button--disabled',
      '.n-input--disabled',
      '.n-input-number--disabled',
      '.n-base-selection--disabled',
      '.n-menu-item-content--disabled',
      '.n-radio--disabled',
      '.n-switch--disabled',
      '.n-slider--disabled',
      '.n-color-picker--disabled',
    ].join(',')
    const disabled = (el: Element) => el.closest(DISABLED) !== null

    // Elements whose colours are still moving (an animation, or a fade that would not end).
    const moving = new Set<Element>()
    // (getAnimations brings pending style changes in first, with the transitions they start.)
    for (const a of document.getAnimations()) {
      if (a.playState !== 'running' || !(a.effect instanceof KeyframeEffect) || !a.effect.target) continue
      const props =
        a instanceof CSSTransition
          ? [a.transitionProperty]
          : a.effect
              .getKeyframes()
              .flatMap((k) =>
                Object.keys(k).filter((p) => !['offset', 'easing', 'composite', 'computedOffset'].includes(p)),
              )
      if (props.some((p) => COLOUR.test(p.replace(/[A-Z]/g, (m) => `-${m.toLowerCase()}`)))) moving.add(a.effect.target)
    }
    const isMoving = (el: Element) => {
      for (let e: Element | null = el; e; e = e.parentElement) if (moving.has(e)) return true
      return false
    }

    // The canvas under everything: the root's background, or the body's when the root has none.
    const canvas = (() => {
      const root = rgba(getComputedStyle(document.documentElement).backgroundColor)
      const body = rgba(getComputedStyle(document.body).backgroundColor)
      return over(root[3] > 0 ? root : body, [255, 255, 255, 1])
    })()
    /** A background painted over `under` (null: over an image, whose colours are unknown). */
    const paint = (under: Rgba | null, s: CSSStyleDeclaration, opacity: number): Rgba | null => {
      if (s.backgroundImage !== 'none') return null
      const own = rgba(s.backgroundColor)
      const a = own[3] * opacity
      if (a >= 1) return own
      if (!under) return null
      return a > 0 ? over([own[0], own[1], own[2], a], under) : under
    }
    const contains = (a: DOMRect, b: DOMRect) =>
      a.left <= b.left + TOL && a.top <= b.top + TOL && a.right >= b.right - TOL && a.bottom >= b.bottom - TOL
    /** What the content of `el` is drawn over, and the opacity its ancestors give it: the
     *  backgrounds of its ancestors and its own, of its own ::before when positioned under
     *  its content (a menu entry's), and of earlier siblings laid over its place (a colour
     *  swatch under its value). */
    const under = new Map<Element, { bg: Rgba | null; opacity: number }>()
    function backdrop(el: Element): { bg: Rgba | null; opacity: number } {
      const known = under.get(el)
      if (known) return known
      const s = getComputedStyle(el)
      const base = el.parentElement ? backdrop(el.parentElement) : { bg: canvas, opacity: 1 }
      const opacity = base.opacity * Number(s.opacity)
      let bg = base.bg
      const rect = el.getBoundingClientRect()
      for (const sib of el.parentElement?.children ?? []) {
        if (sib === el) break
        const ss = getComputedStyle(sib)
        if (
          (ss.position === 'absolute' || ss.position === 'fixed') &&
          visible(sib) &&
          contains(sib.getBoundingClientRect(), rect)
        )
          bg = paint(bg, ss, base.opacity * Number(ss.opacity))
      }
      bg = paint(bg, s, opacity)
      const before = getComputedStyle(el, '::before')
      if (before.content !== 'none' && before.position === 'absolute') bg = paint(bg, before, opacity)
      const result = { bg, opacity }
      under.set(el, result)
      return result
    }
    /** The contrast fault of a text drawn in `el`, if any. */
    function contrastFault(el: Element, name: string): string | null {
      if (disabled(el)) return null
      if (isMoving(el)) return `settling: ${name}`
      const b = backdrop(el)
      if (!b.bg) return null
      const s = getComputedStyle(el)
      const fg = rgba(s.color)
      const drawn = over([fg[0], fg[1], fg[2], fg[3] * b.opacity], b.bg)
      const size = parseFloat(s.fontSize)
      const large = size >= 24 || (size >= 18.66 && Number(s.fontWeight) >= 700)
      const c = ratio(drawn, b.bg)
      return c < (large ? 3 : 4.5) - 0.005
        ? `contrast ${c.toFixed(2)}: ${name} (${show(drawn)} on ${show(b.bg)})`
        : null
    }

    const boxes: Box[] = []
    const faults = new Set<string>()
    // Ended fades let Vue take a leaving element away (or finish one coming in) only when the
    // page next handles its events: until then the view is between two states.
    const SWAPPING = /-(enter|leave)-(from|active|to)$/
    for (const el of document.body.querySelectorAll('[class*="-enter-"], [class*="-leave-"]'))
      if ([...el.classList].some((c) => SWAPPING.test(c)))
        faults.add(`settling: ${nameOf(el)} (coming in or going out)`)
    // Letters of scripts that put spaces between words: a line may not end between two of them.
    const SPACED = /^(?![\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\u30fc])[\p{L}\p{N}\p{M}]$/u
    const TYPED = /^(text|number|search|email|url|tel|password)$/
    /** Whether the text node, laid out on more than one line, ends a line inside a word. */
    function brokenWord(n: Text): boolean {
      const text = n.data
      const one = document.createRange()
      let lastTop = NaN
      let lastChar = ''
      for (let i = 0; i < text.length;) {
        const c = String.fromCodePoint(text.codePointAt(i)!)
        if (SPACED.test(c)) {
          one.setStart(n, i)
          one.setEnd(n, i + c.length)
          const r = one.getBoundingClientRect()
          // The next line starts below the last letter's middle.
          if (SPACED.test(lastChar) && r.height > 0 && r.top > lastTop) return true
          lastTop = r.top + r.height / 2
        }
        lastChar = c
        i += c.length
      }
      return false
    }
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
      const rects = range.getClientRects()
      if (!coloursOnly && rects.length > 1 && brokenWord(n as Text))
        faults.add(`broken word: ${nameOf(parent, n.textContent)}`)
      for (const r of rects) {
        if (r.width <= 0.5 || r.height <= 0.5) continue
        const { shown, cut } = clip(parent, r)
        const name = nameOf(parent, n.textContent)
        if (cut) faults.add(`cut: ${name}`)
        if (!empty(shown)) {
          boxes.push({ rect: shown, node: n, el: parent, layer: layerOf(parent), text: true, name })
          const fault = contrastFault(parent, name)
          if (fault) faults.add(fault)
        }
      }
    }
    for (const el of document.body.querySelectorAll(CONTROLS)) {
      if (!visible(el)) continue
      // A field squeezed to nothing still shows a sliver of its value, or none of it.
      if (!coloursOnly && el instanceof HTMLInputElement && TYPED.test(el.type) && el.value.trim()) {
        if (el.scrollWidth > el.clientWidth + TOL)
          faults.add(`unreadable: ${nameOf(el, el.value)} (${el.scrollWidth} px in ${el.clientWidth})`)
      }
      const r = el.getBoundingClientRect()
      if (r.width <= 0.5 || r.height <= 0.5) continue
      const { shown, cut } = clip(el, r)
      if (cut) faults.add(`cut: ${nameOf(el)}`)
      if (empty(shown)) continue
      boxes.push({ rect: shown, node: el, el, layer: layerOf(el), text: false, name: nameOf(el) })
      // The text a field holds is drawn by the field itself.
      if ((el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) && el.value.trim()) {
        const fault = contrastFault(el, nameOf(el, el.value))
        if (fault) faults.add(fault)
      }
    }
    // A change of theme moves nothing: the boxes need no second look.
    if (coloursOnly) return [...faults].filter((f) => !f.startsWith('cut:'))

    // A control that shows only an icon carries a name: its own label or title, or that of
    // an icon inside it (the name a screen reader reads for it, and its tooltip).
    const labelled = (e: Element) =>
      [e.getAttribute('aria-label'), e.getAttribute('title')].some((v) => v?.trim()) ||
      (e.getAttribute('aria-labelledby') ?? '')
        .split(/\s+/)
        .some((id) => id && document.getElementById(id)?.textContent?.trim())
    for (const el of document.body.querySelectorAll('button, [role=button], a[href]')) {
      if (!visible(el) || el.closest('[aria-hidden=true]') || (el as HTMLElement).innerText.trim()) continue
      const r = el.getBoundingClientRect()
      if (r.width <= 0.5 || r.height <= 0.5) continue
      const inner = [...el.querySelectorAll('[aria-label], [title]')].some(labelled)
      const svgTitle = [...el.querySelectorAll('svg > title')].some((tt) => tt.textContent?.trim())
      if (!labelled(el) && !inner && !svgTitle) faults.add(`unnamed: ${nameOf(el)}`)
    }
    // A scroll area that holds more than it shows says so with its bar, not only under the pointer.
    for (const el of document.body.querySelectorAll('.n-scrollbar')) {
      const box = el.querySelector(':scope > .n-scrollbar-container')
      if (!visible(el) || !box || box.scrollHeight <= box.clientHeight + TOL) continue
      const bar = el.querySelector(':scope > .n-scrollbar-rail--vertical > .n-scrollbar-rail__scrollbar')
      if (!bar || !visible(bar))
        faults.add(`unseen scroll: ${nameOf(el, `${box.clientHeight} of ${box.scrollHeight}`)}`)
    }
    for (const el of document.body.querySelectorAll('.n-card')) {
      if (!visible(el)) continue
      if (clip(el, el.getBoundingClientRect()).cut) faults.add(`cut: ${nameOf(el)}`)
    }

    // Nothing scrolls sideways, nor is shifted sideways inside a box that hides its overflow.
    for (const el of [document.documentElement, ...document.body.querySelectorAll('*')]) {
      const s = getComputedStyle(el)
      if (s.overflowX === 'visible' || !visible(el)) continue
      const scrolls = s.overflowX === 'auto' || s.overflowX === 'scroll' || el === document.documentElement
      if ((scrolls && el.scrollWidth > el.clientWidth + TOL) || Math.abs(el.scrollLeft) > TOL)
        faults.add(`sideways: ${nameOf(el)} (${el.scrollWidth} in ${el.clientWidth}, at ${el.scrollLeft})`)
    }

    // An open tooltip takes no click meant for a control under it.
    const CLICKABLE = `${CONTROLS},.n-menu-item-content,.n-card--hoverable,a[href]`
    for (const tip of document.body.querySelectorAll('.n-tooltip')) {
      if (!visible(tip)) continue
      const t = tip.getBoundingClientRect()
      for (const el of document.body.querySelectorAll(CLICKABLE)) {
        if (tip.contains(el) || disabled(el) || !visible(el)) continue
        const area = intersect(t, clip(el, el.getBoundingClientRect()).shown)
        if (empty(area)) continue
        const hit = document.elementFromPoint((area.left + area.right) / 2, (area.top + area.bottom) / 2)
        if (hit && layerOf(hit) === layerOf(tip) && !el.contains(hit))
          faults.add(`covered: ${nameOf(el)} | tooltip ${nameOf(tip)}`)
      }
    }

    // A tooltip gives way to what its button opened: none is shown while a shade (a modal's
    // mask, the capture card's) or the box of a dialog lies over the button it points at. The
    // button is found where the tooltip points: just beyond its edge on the side its placement
    // faces. What lies there is a layer over the page: a shade covers the whole window with
    // none of its content there; a dialog's own box shows none of its content there either,
    // while a button of the dialog (whose tooltip is rightly above it) would be what is hit.
    const appLayer = layerOf(document.querySelector('#app') ?? document.body.firstElementChild ?? document.body)
    const covers = (e: Element) => {
      const r = e.getBoundingClientRect()
      return r.left <= TOL && r.top <= TOL && r.right >= innerWidth - TOL && r.bottom >= innerHeight - TOL
    }
    // A tooltip stands about 10 px off its button, its arrow between: 14 px reaches into the button.
    const REACH = 14
    const COVER = '[role=dialog], [aria-modal=true], .n-dialog, .n-modal, .n-card, .n-drawer'
    // One on its way out has given way already; one coming in over a shade has not.
    const LEAVING = /-leave-(active|to)$/
    for (const tip of document.body.querySelectorAll('.n-popover')) {
      if (!visible(tip) || [...tip.classList].some((c) => LEAVING.test(c))) continue
      const layer = layerOf(tip)
      const t = tip.getBoundingClientRect()
      const side = (tip.closest('[v-placement]')?.getAttribute('v-placement') ?? 'top').split('-')[0]
      const arrow = tip.querySelector('.n-popover-arrow')?.getBoundingClientRect()
      const x = arrow ? (arrow.left + arrow.right) / 2 : (t.left + t.right) / 2
      const y = arrow ? (arrow.top + arrow.bottom) / 2 : (t.top + t.bottom) / 2
      const [px, py] =
        side === 'top'
          ? [x, t.bottom + REACH]
          : side === 'bottom'
            ? [x, t.top - REACH]
            : side === 'left'
              ? [t.right + REACH, y]
              : [t.left - REACH, y]
      const top = document.elementsFromPoint(px, py).find((e) => layerOf(e) !== layer)
      if (top && layerOf(top) !== appLayer && (covers(top) || top.matches(COVER)))
        faults.add(`tooltip over shade: ${nameOf(tip)} | ${nameOf(top, '')}`)
    }

    // A list item keeps its texts and controls inside it (a name that wraps onto more lines
    // than its row has room for spills over the next row, or below the last). A box placed
    // on purpose (positioned absolutely between it and its item: a badge, a decoration) is
    // where it is meant to be.
    const ITEM = 'li, [role=listitem], [role=option], .n-list-item'
    const placed = (el: Element, item: Element) => {
      for (let e: Element | null = el; e && e !== item; e = e.parentElement) {
        const p = getComputedStyle(e).position
        if (p === 'absolute' || p === 'fixed') return true
      }
      return false
    }
    for (const b of boxes) {
      const item = (b.text ? b.el : b.el.parentElement)?.closest(ITEM)
      if (!item || placed(b.el, item)) continue
      const r = item.getBoundingClientRect()
      if (
        b.rect.left < r.left - TOL ||
        b.rect.top < r.top - TOL ||
        b.rect.right > r.right + TOL ||
        b.rect.bottom > r.bottom + TOL
      )
        faults.add(`spills: ${b.name} | item ${nameOf(item, '')}`)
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
  }, coloursOnly)
}
