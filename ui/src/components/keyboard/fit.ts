import type { Directive } from 'vue'

/**
 * Scales a one-line text down until it fits the width of its parent, less the pixels
 * given as the directive's value (room kept free for a badge). Key caps are small and
 * a legend or a pair of values must neither wrap nor run out of the cap.
 */
function fit(el: HTMLElement, binding: { value?: number }): void {
  el.style.transform = ''
  const parent = el.parentElement
  if (!parent) return
  const room = parent.clientWidth - 4 - (binding.value ?? 0)
  const need = el.scrollWidth
  if (room > 0 && need > room) el.style.transform = `scale(${room / need})`
}

export const vFit: Directive<HTMLElement, number | undefined> = { mounted: fit, updated: fit }
