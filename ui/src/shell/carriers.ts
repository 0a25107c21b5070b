import { BRIDGE_PATH, RECEIVER_GLOBAL, WEBKIT_HANDLER, type Call, type Carrier, type Incoming } from './protocol'

type Receive = (message: Incoming) => void

interface WebKitHandler {
  postMessage(message: unknown): void
}

function webkitHandler(): WebKitHandler | undefined {
  const w = window as unknown as { webkit?: { messageHandlers?: Record<string, WebKitHandler> } }
  return w.webkit?.messageHandlers?.[WEBKIT_HANDLER]
}

/** Parses what the native side delivers: the message object or its JSON text. */
export function parseIncoming(raw: unknown): Incoming | undefined {
  let value = raw
  if (typeof raw === 'string') {
    try {
      value = JSON.parse(raw)
    } catch {
      console.error('bridge: message is not JSON', raw)
      return undefined
    }
  }
  if (value === null || typeof value !== 'object') return undefined
  return value as Incoming
}

/** In the window: calls go to the script message handler as JSON text. */
export function webkitCarrier(receive: Receive): Carrier | undefined {
  const handler = webkitHandler()
  if (!handler) return undefined
  ;(window as unknown as Record<string, unknown>)[RECEIVER_GLOBAL] = {
    receive(raw: unknown) {
      const message = parseIncoming(raw)
      if (message) receive(message)
    },
  }
  return { send: (call: Call) => handler.postMessage(JSON.stringify(call)) }
}

function isLoopback(host: string): boolean {
  return host === 'localhost' || host === '[::1]' || host === '::1' || /^127\.\d+\.\d+\.\d+$/.test(host)
}

/** Served over loopback by the page server: the same messages on a WebSocket. */
export function webSocketCarrier(receive: Receive): Carrier | undefined {
  const { protocol, hostname, host } = window.location
  if ((protocol !== 'http:' && protocol !== 'https:') || !isLoopback(hostname)) return undefined
  const socket = new WebSocket(`${protocol === 'https:' ? 'wss' : 'ws'}://${host}${BRIDGE_PATH}`)
  const queue: string[] = []
  socket.addEventListener('open', () => {
    for (const text of queue.splice(0)) socket.send(text)
  })
  socket.addEventListener('message', (e) => {
    const message = parseIncoming(e.data)
    if (message) receive(message)
  })
  socket.addEventListener('close', () => console.error('bridge: the page server closed the connection'))
  return {
    send(call: Call) {
      const text = JSON.stringify(call)
      if (socket.readyState === WebSocket.OPEN) socket.send(text)
      else queue.push(text)
    },
  }
}
