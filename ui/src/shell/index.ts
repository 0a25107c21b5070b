// The page's only door to the native side. Nothing else touches a carrier.
import { bridge, connectDefaultCarrier } from './bridge'
import { THEME_CHANGED_EVENT } from './protocol'
import type { CommandName, Commands } from '../schema/schema'

export { WEBKIT_HANDLER, WINDOW_DOOR, BRIDGE_PATH, THEME_CHANGED_EVENT } from './protocol'
export type { Call, Answer, EventMessage, Carrier } from './protocol'
export { bridge, connectDefaultCarrier }

/** The JSON arguments of a command, by the command schema. */
export type ArgsOf<C extends CommandName> = Commands[C]['args']
/** The answer of a command, by the command schema. */
export type ResultOf<C extends CommandName> = Commands[C]['result']

/**
 * A command call: resolves with its JSON result, rejects with the error object or a refusal text.
 * Typed by the command's name: its keys and their types are those of the native row.
 */
export function invoke<C extends CommandName>(
  cmd: C,
  ...args: Record<string, never> extends ArgsOf<C> ? [args?: ArgsOf<C>] : [args: ArgsOf<C>]
): Promise<ResultOf<C>> {
  return bridge.invoke(cmd, (args[0] ?? {}) as Record<string, unknown>) as Promise<ResultOf<C>>
}

/** A native event; resolves with its unlisten function once the subscription holds. */
export function listen<T = unknown>(name: string, handler: (payload: T) => void): Promise<() => void> {
  return bridge.listen(name, handler as (payload: unknown) => void)
}

export const appWindow = {
  setSize(width: number, height: number): Promise<void> {
    return bridge.shell('window.setSize', { width, height }).then(() => undefined)
  },
  show(): Promise<void> {
    return bridge.shell('window.show').then(() => undefined)
  },
  onThemeChanged(handler: () => void): Promise<() => void> {
    return bridge.listen(THEME_CHANGED_EVENT, () => handler())
  },
}

export function platform(): Promise<string> {
  return bridge.shell('platform') as Promise<string>
}

/** One of the page's key-value files. */
export class Store {
  constructor(readonly name: string) {}
  get<T = unknown>(key: string): Promise<T | null> {
    return bridge.shell('store.get', { store: this.name, key }).then((v) => (v === undefined ? null : (v as T | null)))
  }
  set(key: string, value: unknown): Promise<void> {
    return bridge.shell('store.set', { store: this.name, key, value }).then(() => undefined)
  }
  save(): Promise<void> {
    return bridge.shell('store.save', { store: this.name }).then(() => undefined)
  }
}
