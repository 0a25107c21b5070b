// A hover tooltip that gives way to what its trigger does. A click on the trigger hides it,
// and it stays hidden until the pointer has left the trigger, so the dialog or card that the
// click opens is never drawn under it, nor is it shown again over them by a late hover delay.
import { cloneVNode, defineComponent, h, isVNode, ref, type PropType, type VNode } from 'vue'
import { NTooltip, type PopoverPlacement } from 'naive-ui'

type Handler = (e: MouseEvent) => void
function call(h: Handler | Handler[] | undefined, e: MouseEvent): void {
  if (Array.isArray(h)) h.forEach((f) => f(e))
  else h?.(e)
}

export default defineComponent({
  name: 'ClickTooltip',
  props: {
    delay: { type: Number, default: 100 },
    duration: { type: Number, default: 100 },
    placement: { type: String as PropType<PopoverPlacement>, default: 'top' },
  },
  setup(props, { slots }) {
    const shown = ref(false)
    let held = false
    const hide = () => {
      held = true
      shown.value = false
    }
    const release = () => (held = false)
    // The tooltip wraps the trigger's handlers in its own and expects single functions: the
    // trigger's own ones are wrapped here the same way, not merged into a list.
    const trigger = (): VNode | undefined => {
      const first = slots.trigger?.().find(isVNode)
      if (!first) return undefined
      const v = cloneVNode(first, null, true)
      const own = v.props ?? {}
      v.props = {
        ...own,
        onClick: (e: MouseEvent) => {
          hide()
          call(own.onClick, e)
        },
        onMouseleave: (e: MouseEvent) => {
          release()
          call(own.onMouseleave, e)
        },
      }
      return v
    }
    return () =>
      h(
        NTooltip,
        {
          show: shown.value,
          delay: props.delay,
          duration: props.duration,
          placement: props.placement,
          'onUpdate:show': (v: boolean) => (shown.value = v && !held),
        },
        { trigger, default: () => slots.default?.() },
      )
  },
})
