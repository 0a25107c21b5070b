import { webSocketCarrier, windowCarrier } from './carriers'
import type { Call, Carrier, Incoming, ShellOp } from './protocol'

type Pending = { resolve: (value: unknown) => void; reject: (reason: unknown) => void }
type Handler = (payload: unknown) => void

/**
 * One connection to the native side: numbers calls, matches answers to them
 * and hands events to their listeners. The carrier is chosen once, at start.
 */
export class Bridge {
  private nextId = 1
  private pending = new Map<number, Pending>()
  private listeners = new Map<string, { handlers: Set<Handler>; subscription: Promise<number> | undefined }>()
  private carrier: Carrier | undefined

  attach(carrier: Carrier | undefined): void {
    this.carrier = carrier
  }

  receive = (message: Incoming): void => {
    if ('event' in message) {
      for (const handler of [...(this.listeners.get(message.event)?.handlers ?? [])]) handler(message.payload)
      return
    }
    const pending = this.pending.get(message.id)
    if (!pending) return
    this.pending.delete(message.id)
    if ('err' in message) pending.reject(message.err)
    else pending.resolve(message.ok)
  }

  private send(body: Record<string, unknown>): Promise<unknown> {
    const carrier = this.carrier
    if (!carrier) return Promise.reject('no native shell')
    const id = this.nextId++
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject })
      carrier.send({ id, ...body } as unknown as Call)
    })
  }

  invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    return this.send({ kind: 'invoke', cmd, args })
  }

  shell(op: ShellOp, fields: Record<string, unknown> = {}): Promise<unknown> {
    return this.send({ kind: 'shell', op, ...fields })
  }

  /**
   * Subscribes. The native side holds one subscription per event name while any
   * handler of the page listens to it; the handler is registered before the
   * listen message goes out, so no event sent meanwhile is missed.
   */
  async listen(event: string, handler: Handler): Promise<() => void> {
    let entry = this.listeners.get(event)
    if (!entry) {
      entry = { handlers: new Set(), subscription: undefined }
      this.listeners.set(event, entry)
    }
    entry.handlers.add(handler)
    if (!entry.subscription) {
      const e = entry
      e.subscription = this.shell('listen', { event }).then((k) => k as number)
      e.subscription.catch(() => {
        // A refused subscription is tried again by the next listen.
        if (this.listeners.get(event) === e) e.subscription = undefined
      })
    }
    await entry.subscription
    let done = false
    const held = entry
    return () => {
      if (done) return
      done = true
      held.handlers.delete(handler)
      if (held.handlers.size > 0 || this.listeners.get(event) !== held) return
      this.listeners.delete(event)
      held.subscription
        ?.then((subscription) => this.shell('unlisten', { subscription }))
        .catch((e) => console.error('bridge: unlisten', event, e))
    }
  }
}

export const bridge = new Bridge()

/** Picks the carrier: the window's door object, else the loopback WebSocket. */
export function connectDefaultCarrier(): void {
  bridge.attach(windowCarrier(bridge.receive) ?? webSocketCarrier(bridge.receive))
}
