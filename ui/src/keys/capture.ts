import { isKeyCode, usageOf } from './keycode'

/** The part of a KeyboardEvent that the capture reads. */
export interface CaptureKeyEvent {
  code: string
  preventDefault(): void
}

export type CaptureHandler = (e: CaptureKeyEvent) => void

/** Where key events come from: the document in the page, a plain emitter in tests. */
export interface KeyEventSource {
  add(type: 'keydown' | 'keyup', handler: CaptureHandler): void
  remove(type: 'keydown' | 'keyup', handler: CaptureHandler): void
}

export const document_source: KeyEventSource = {
  add: (type, h) => document.addEventListener(type, h),
  remove: (type, h) => document.removeEventListener(type, h),
}

/** Target -1 is the 3-key keypad's side button. */
export interface CaptureState {
  target: number
  running: boolean
  pressed_codes: number[]
  held_codes: number[]
  released_codes: number[]
}

export interface CaptureDeps {
  source: KeyEventSource
  /** The current code list of a target. */
  getCodes(target: number): number[]
  /** Replace the code list of a target. */
  setCodes(target: number, codes: number[]): void
  /** A fourth non-modifier key was pressed while three are held. */
  onTooMany(): void
  is_modifier(code: number): boolean
}

export function newCaptureState(): CaptureState {
  return { target: 0, running: false, pressed_codes: [], held_codes: [], released_codes: [] }
}

function sameCodes(a: number[], b: number[]): boolean {
  return a.length === b.length && a.every((c, i) => c === b[i])
}

/**
 * Binds a key to the combination pressed on the computer's keyboard. While a capture
 * runs, the document's key events lose their default action; the first release ends
 * accepting, and releasing every held key writes the combination (descending codes,
 * so modifiers first). Pressing the combination a key already has clears it.
 * `state` may be a reactive object so that a view follows it.
 */
export class KeyCapture {
  readonly state: CaptureState
  private readonly deps: CaptureDeps
  private down_installed = false
  private up_installed = false

  constructor(deps: CaptureDeps, state: CaptureState = newCaptureState()) {
    this.deps = deps
    this.state = state
  }

  /** Whether any document handler is installed (none between captures). */
  get listening(): boolean {
    return this.down_installed || this.up_installed
  }

  start_capture(target: number): void {
    const s = this.state
    s.target = target
    s.pressed_codes.splice(0)
    s.held_codes.splice(0)
    s.released_codes.splice(0)
    s.running = true
    this.installDown()
  }

  /** The background of the capture card was clicked. */
  leave(): void {
    const s = this.state
    const codes = [...s.pressed_codes].sort((a, b) => b - a)
    if (codes.length > 0) this.apply(codes)
    s.pressed_codes.splice(0)
    s.held_codes.splice(0)
    s.running = false
    this.removeDown()
    this.removeUp()
  }

  /** Ends a capture without changing the target (the view goes away). */
  dispose(): void {
    this.state.running = false
    this.removeDown()
    this.removeUp()
  }

  may_add(code: number): boolean {
    const held = this.state.held_codes
    if (held.includes(code)) return false
    if (this.deps.is_modifier(code)) return true
    if (held.filter((c) => !this.deps.is_modifier(c)).length < 3) return true
    this.deps.onTooMany()
    return false
  }

  private readonly on_down: CaptureHandler = (e) => {
    const s = this.state
    if (!s.running) return
    e.preventDefault()
    const code = usageOf(e.code)
    if (code === undefined || !isKeyCode(code) || !this.may_add(code)) return
    s.pressed_codes.push(code)
    s.held_codes.push(code)
    this.installUp()
  }

  private readonly on_up: CaptureHandler = (e) => {
    const s = this.state
    e.preventDefault()
    this.removeDown()
    const code = usageOf(e.code)
    if (code !== undefined) {
      const at = s.held_codes.indexOf(code)
      if (at >= 0) {
        s.held_codes.splice(at, 1)
        s.released_codes.push(code)
      }
    }
    if (s.held_codes.length === 0) {
      this.apply([...s.released_codes].sort((a, b) => b - a))
      s.running = false
      this.removeUp()
    }
  }

  private apply(codes: number[]): void {
    const t = this.state.target
    this.deps.setCodes(t, sameCodes(codes, this.deps.getCodes(t)) ? [] : codes)
  }

  private installDown(): void {
    if (this.down_installed) this.deps.source.remove('keydown', this.on_down)
    this.deps.source.add('keydown', this.on_down)
    this.down_installed = true
  }

  private installUp(): void {
    if (this.up_installed) this.deps.source.remove('keyup', this.on_up)
    this.deps.source.add('keyup', this.on_up)
    this.up_installed = true
  }

  private removeDown(): void {
    if (!this.down_installed) return
    this.deps.source.remove('keydown', this.on_down)
    this.down_installed = false
  }

  private removeUp(): void {
    if (!this.up_installed) return
    this.deps.source.remove('keyup', this.on_up)
    this.up_installed = false
  }
}
