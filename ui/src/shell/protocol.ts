// Messages between the page and the native shell. Every message is one JSON
// object: calls carry an id, answers echo it, events carry a name.

/** Name of the WebKit script message handler the window registers. */
export const WEBKIT_HANDLER = 'kestrin'

/**
 * The window's door object, defined by the window's own user script before
 * any page script runs: `post(text)` sends one message (JSON text) through the
 * message handler, `listen(fn)` hands every native message to fn as its JSON
 * text and, parsed once for all listeners, as the value of that text.
 */
export const WINDOW_DOOR = '__kestrinBridge'

/** Path of the WebSocket of the loopback page server. */
export const BRIDGE_PATH = '/bridge'

/** Native event sent when the desktop's colour scheme or theme changes. */
export const THEME_CHANGED_EVENT = 'theme-changed'

export type ShellOp =
  'window.setSize' | 'window.show' | 'platform' | 'listen' | 'unlisten' | 'store.get' | 'store.set' | 'store.save'

export type InvokeCall = { id: number; kind: 'invoke'; cmd: string; args: Record<string, unknown> }
export type ShellCall = { id: number; kind: 'shell'; op: ShellOp } & Record<string, unknown>
export type Call = InvokeCall | ShellCall

export type Answer = { id: number; ok: unknown } | { id: number; err: unknown }
export type EventMessage = { event: string; payload: unknown }
export type Incoming = Answer | EventMessage

/** A way of moving messages: sends calls, hands every incoming message to `receive`. */
export interface Carrier {
  send(call: Call): void
}
