// A scriptable stand-in for the native shell, for tests. It speaks the same
// messages as the window and the page server: it records every call with its
// arguments, answers commands from a script, keeps the key-value files in
// memory, tracks the window and emits native events. Dependency-free, so the
// unit tests and the browser tests (on the test runner's side) share it.
// Every command call is checked against the command schema first and refused
// as the native dispatcher refuses it: an unknown command, a missing key, and
// also a key that the command does not read.
import type { Call, Incoming } from '../../src/shell/protocol'
import { COMMANDS } from '../../src/schema/schema'

/** The native dispatcher's refusal of a call that the command table does not take, or null. */
export function refusal(cmd: string, args: Record<string, unknown>): string | null {
  if (!Object.prototype.hasOwnProperty.call(COMMANDS, cmd)) return `command ${cmd} not found`
  const keys: readonly string[] = COMMANDS[cmd as keyof typeof COMMANDS].args
  const invalid = (key: string, reason: string) => `invalid args \`${key}\` for command \`${cmd}\`: ${reason}`
  for (const key of keys)
    if (!Object.prototype.hasOwnProperty.call(args, key))
      return invalid(key, `command ${cmd} missing required key ${key}`)
  for (const key of Object.keys(args)) if (!keys.includes(key)) return invalid(key, `unknown key ${key}`)
  return null
}

/** Makes a scripted answer reject with the given value. */
export class Rejection {
  constructor(readonly value: unknown) {}
}
export const reject = (value: unknown) => new Rejection(value)

export type Responder = unknown | ((args: Record<string, unknown>) => unknown)

export type Recorded =
  | { kind: 'invoke'; cmd: string; args: Record<string, unknown> }
  | { kind: 'shell'; op: string; args: Record<string, unknown> }

/** A promise with its settle functions exposed, for answers a test releases later. */
export function deferred<T = unknown>() {
  let resolve!: (v: T) => void
  let rejectFn!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    rejectFn = rej
  })
  return { promise, resolve, reject: rejectFn }
}

export class FakeShell {
  readonly calls: Recorded[] = []
  /** Saved file contents by store name. */
  readonly files: Record<string, Record<string, unknown>> = {}
  /** Values in memory by store name, read from the file on first use. */
  readonly memory: Record<string, Record<string, unknown>> = {}
  readonly window = { width: 0, height: 0, shown: false, sizes: [] as [number, number][] }
  /** Held subscriptions: number -> event name. */
  readonly subscriptions = new Map<number, string>()
  private nextSubscription = 1
  platformName = 'linux'
  /** Store names whose `save` rejects, with the value it rejects with (a full disk, say). */
  readonly saveFailures = new Map<string, unknown>()
  private script = new Map<string, Responder>()

  constructor(public deliver: (message: Incoming) => void = () => {}) {}

  /** Scripts the answer of a command: a value, a Rejection, or a function of the arguments. */
  on(cmd: string, responder: (args: Record<string, unknown>) => unknown): this
  on(cmd: string, responder: Responder): this
  on(cmd: string, responder: Responder): this {
    this.script.set(cmd, responder)
    return this
  }

  /** Scripts several commands at once. */
  onAll(table: Record<string, Responder>): this {
    for (const [cmd, r] of Object.entries(table)) this.on(cmd, r)
    return this
  }

  /** The names of the invoked commands, in call order. */
  commands(): string[] {
    return this.calls.flatMap((c) => (c.kind === 'invoke' ? [c.cmd] : []))
  }

  /** Every recorded call as one line: command names, or "shell:" and the op. */
  trace(): string[] {
    return this.calls.map((c) => (c.kind === 'invoke' ? c.cmd : `shell:${c.op}`))
  }

  argsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.flatMap((c) => (c.kind === 'invoke' && c.cmd === cmd ? [c.args] : []))
  }

  clear(): void {
    this.calls.length = 0
  }

  /** Sends a native event to the page (only while the page listens to it, as the shell does). */
  emit(event: string, payload: unknown = null): boolean {
    if (!this.listens(event)) return false
    this.deliver({ event, payload })
    return true
  }

  /** Whether the page holds a subscription to the event. */
  listens(event: string): boolean {
    return [...this.subscriptions.values()].includes(event)
  }

  private mem(store: string): Record<string, unknown> {
    if (!this.memory[store]) this.memory[store] = { ...(this.files[store] ?? {}) }
    return this.memory[store]
  }

  private async answerInvoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    const refused = refusal(cmd, args)
    if (refused !== null) throw refused
    if (!this.script.has(cmd)) throw `unscripted command ${cmd}`
    let r = this.script.get(cmd)
    if (typeof r === 'function') r = await (r as (a: Record<string, unknown>) => unknown)(args)
    else r = await r
    if (r instanceof Rejection) throw r.value
    return r === undefined ? null : r
  }

  private answerShell(op: string, a: Record<string, unknown>): unknown {
    switch (op) {
      case 'window.setSize':
        this.window.width = a.width as number
        this.window.height = a.height as number
        this.window.sizes.push([this.window.width, this.window.height])
        return null
      case 'window.show':
        this.window.shown = true
        return null
      case 'platform':
        return this.platformName
      case 'listen': {
        const k = this.nextSubscription++
        this.subscriptions.set(k, a.event as string)
        return k
      }
      case 'unlisten':
        this.subscriptions.delete(a.subscription as number)
        return null
      case 'store.get': {
        const m = this.mem(a.store as string)
        return Object.prototype.hasOwnProperty.call(m, a.key as string) ? m[a.key as string] : null
      }
      case 'store.set':
        this.mem(a.store as string)[a.key as string] = a.value
        return null
      case 'store.save':
        if (this.saveFailures.has(a.store as string)) throw this.saveFailures.get(a.store as string)
        this.files[a.store as string] = JSON.parse(JSON.stringify(this.mem(a.store as string)))
        return null
      default:
        throw `unknown shell op ${op}`
    }
  }

  /** Takes one call of the page and answers it (asynchronously, like the native side). */
  handle(call: Call): void {
    const { id, kind } = call
    let work: Promise<unknown>
    if (kind === 'invoke') {
      this.calls.push({ kind, cmd: call.cmd, args: call.args ?? {} })
      work = this.answerInvoke(call.cmd, call.args ?? {})
    } else {
      const { id: _id, kind: _kind, op, ...rest } = call
      this.calls.push({ kind, op, args: rest })
      work = Promise.resolve().then(() => this.answerShell(op, rest))
    }
    work.then(
      (ok) => this.deliver({ id, ok }),
      (err) => this.deliver({ id, err }),
    )
  }
}
