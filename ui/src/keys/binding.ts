import type { KeyValue } from './catalogue'

/** The Fn key is the value Custom 1. */
export const FN_KEY: Readonly<KeyValue> = Object.freeze({ t: 'Custom', c: 1 })
export const NO_KEY: Readonly<KeyValue> = Object.freeze({ t: 'None' })

export function isFn(v: KeyValue | null | undefined): boolean {
  return !!v && v.t === 'Custom' && v.c === 1
}

export interface Layers {
  normal_layer: KeyValue[]
  fn_layer: KeyValue[]
}

/** Why a value was not put on the Fn layer: the message key of the warning. */
export type BindRefusal = 'fn_lock' | 'key_locked'

/**
 * Gives key `index` the value `value` (None when absent) on `layer`. On the Fn layer the
 * Fn key itself is refused, and so is any value on a key whose normal binding is Fn, so
 * that the Fn layer can always be reached. Answers the refusal, or null when changed.
 */
export function assign_key_value(
  cfg: Layers,
  layer: 0 | 1,
  index: number,
  value: KeyValue | null | undefined,
): BindRefusal | null {
  const v: KeyValue = value ? { ...value } : { t: 'None' }
  if (layer === 0) {
    cfg.normal_layer[index] = v
    return null
  }
  if (isFn(v)) return 'fn_lock'
  if (isFn(cfg.normal_layer[index])) return 'key_locked'
  cfg.fn_layer[index] = v
  return null
}

/** What each key shows for a layer: on the Fn layer a key bound to Fn shows Fn. */
export function layerLabels(cfg: Layers, layer: 0 | 1): KeyValue[] {
  return cfg.normal_layer.map((n, i) => (layer === 0 ? n : isFn(n) ? { ...FN_KEY } : cfg.fn_layer[i]))
}
