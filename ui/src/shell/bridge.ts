import { webSocketCarrier, webkitCarrier } from './carriers'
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
  private listeners = new Map<string, Set<Handler>>()
  private carrier: Carrier | undefined

  attach(carrier: Carrier | undefined): void {
    this.carrier = carrier
  }

  receive = (message: Incoming): void => {
    if ('event' in message) {
      for (const handler of [...(this.listeners.get(message.event) ?? [])]) handler(message.payload)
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

  /** Subscribes; the native side is asked once per event name, while a listener holds it. */
  async listen(event: string, handler: Handler): Promise<() => void> {
    let set = this.listeners.get(event)
    const first = !set
    if (!set) {
      set = new Set()
      this.listeners.set(event, set)
    }
    set.add(handler)
    if (first) await this.shell('listen', { event })
    let done = false
    return () => {
      if (done) return
      done = true
      const current = this.listeners.get(event)
      if (!current) return
      current.delete(handler)
      if (current.size === 0) {
        this.listeners.delete(event)
        this.shell('unlisten', { event }).catch((e) => console.error('bridge: unlisten', event, e))
      }
    }
  }
}

export const bridge = new Bridge()

/** Picks the carrier: the window's message handler, else the loopback WebSocket. */
export function connectDefaultCarrier(): void {
  bridge.attach(webkitCarrier(bridge.receive) ?? webSocketCarrier(bridge.receive))
}
