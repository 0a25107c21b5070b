// The page's one publish/subscribe channel between components.
import mitt from 'mitt'
import type { CommandError, DeviceInfoSerdi } from './types'

export type PillStatus = 'default' | 'success' | 'warning' | 'error'

export type BusEvents = {
  'refresh-device-list': void
  connect: { device: DeviceInfoSerdi }
  'connection-broke': { e: CommandError | null }
  'header-msg-update': { status: PillStatus; str: string }
  'header-loading': { str: string }
  loading: void
  loaded: void
  'sync-btn-highlight': { status: boolean }
  'calibration-key': void
  'get-default-config': void
  'sync-config': void
  'save-config': void
  'key-select': void
  'key-str-modify': { index: number; currentKey: null }
}

export const bus = mitt<BusEvents>()

export type BusHandlers = { [K in keyof BusEvents]?: (payload: BusEvents[K]) => void }

/** Shows a text in the header's pill. */
export const pill = (status: PillStatus, str: string) => bus.emit('header-msg-update', { status, str })

/** Reports a failed command as the end of the connection (`null`: ended without an error). */
export const endConnection = (e: unknown) => bus.emit('connection-broke', { e: e as CommandError | null })

/** Registers bus handlers for a component's lifetime: call the result when it is removed. */
export function onBus(handlers: BusHandlers): () => void {
  const entries = Object.entries(handlers) as [keyof BusEvents, (p: unknown) => void][]
  for (const [name, h] of entries) bus.on(name, h)
  return () => {
    for (const [name, h] of entries) bus.off(name, h)
  }
}
