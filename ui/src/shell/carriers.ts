import { BRIDGE_PATH, WINDOW_DOOR, type Call, type Carrier, type Incoming } from './protocol'

type Receive = (message: Incoming) => void

interface WindowDoor {
  post(text: string): void
  /** fn gets the message's JSON text and, from the window's door, the text already parsed. */
  listen(fn: (text: unknown, parsed?: unknown) => void): () => void
}

/** Parses what the native side delivers: the message's JSON text (or the object itself). */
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

/** In the window: messages go through the door object of the window's user script. */
export function windowCarrier(receive: Receive): Carrier | undefined {
  const door = (window as unknown as Record<string, WindowDoor | undefined>)[WINDOW_DOOR]
  if (!door) return undefined
  door.listen((text, parsed) => {
    const message = parseIncoming(parsed !== undefined ? parsed : text)
    if (message) receive(message)
  })
  return { send: (call: Call) => door.post(JSON.stringify(call)) }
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
