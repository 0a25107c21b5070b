import { onBeforeUnmount, ref, watch, type Directive, type Ref } from 'vue'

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

// With the `resize` modifier the text is fitted again whenever its parent changes size
// (a box that follows the window's width).
const observers = new WeakMap<HTMLElement, ResizeObserver>()
export const vFit: Directive<HTMLElement, number | undefined, 'resize'> = {
  mounted(el, binding) {
    fit(el, binding)
    if (binding.modifiers.resize && el.parentElement && typeof ResizeObserver !== 'undefined') {
      const observer = new ResizeObserver(() => fit(el, binding))
      observer.observe(el.parentElement)
      observers.set(el, observer)
    }
  },
  updated: fit,
  unmounted(el) {
    observers.get(el)?.disconnect()
    observers.delete(el)
  },
}

/**
 * Scales a box laid out at its own width (`inner`) down to the width of `outer`, so that a
 * board wider than the window shows whole, its keys in proportion. Below `least` the keys
 * would be too small to read: the scale stops there and the board scrolls sideways instead.
 * Gives the scale and the inner box's size once scaled.
 */
export function useScaleToWidth(outer: Ref<HTMLElement | null>, inner: Ref<HTMLElement | null>, least: number) {
  const scale = ref(1)
  const scaled = ref({ width: 0, height: 0 })
  const measure = () => {
    const o = outer.value
    const i = inner.value
    if (!o || !i) return
    const room = o.clientWidth
    const s = i.offsetWidth > 0 && room > 0 ? Math.min(1, Math.max(least, room / i.offsetWidth)) : 1
    scale.value = s
    scaled.value = { width: i.offsetWidth * s, height: i.offsetHeight * s }
  }
  const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure)
  watch(
    [outer, inner],
    ([o, i], _, onCleanup) => {
      if (!o || !i) return
      measure()
      if (!observer) return
      observer.observe(o)
      observer.observe(i)
      onCleanup(() => observer.disconnect())
    },
    { immediate: true, flush: 'post' },
  )
  onBeforeUnmount(() => observer?.disconnect())
  return { scale, scaled }
}
