import { describe, expect, it, vi } from 'vitest'
import { KeyCode, event_code_to_usage, isKeyCode, keyName, usageOf } from '../src/keys/keycode'
import { KeyCapture, type CaptureHandler, type KeyEventSource } from '../src/keys/capture'

describe('KeyCode', () => {
  const members = Object.keys(KeyCode).filter((k) => Number.isNaN(Number(k)))

  it('has the device codes 0-164 and 224-251 and nothing else', () => {
    expect(members).toHaveLength(193)
    const numbers = members.map((m) => KeyCode[m as keyof typeof KeyCode] as number)
    const want = [...Array(165).keys(), ...Array.from({ length: 28 }, (_, i) => 224 + i)]
    expect(numbers.sort((a, b) => a - b)).toEqual(want)
  })

  it.each([
    [0, 'None'],
    [4, 'A'],
    [30, 'Kb1'],
    [39, 'Kb0'],
    [49, 'Bslash'],
    [100, 'NonUsBslash'],
    [125, 'Paste'],
    [137, 'Intl3'],
    [164, 'ExSel'],
    [224, 'LCtrl'],
    [231, 'RGui'],
    [232, 'MediaPlayPause'],
    [251, 'MediaCalc'],
    [165, ''],
    [182, ''],
    [223, ''],
    [252, ''],
  ])('code %i is named %j', (code, name) => {
    expect(keyName(code)).toBe(name)
    expect(isKeyCode(code)).toBe(name !== '')
  })
})

describe('event_code_to_usage', () => {
  it('has 105 entries, all of them key codes', () => {
    const entries = Object.entries(event_code_to_usage)
    expect(entries).toHaveLength(105)
    for (const [, u] of entries) expect(isKeyCode(u)).toBe(true)
  })

  it.each([
    ['KeyA', 4],
    ['KeyZ', 29],
    ['Digit1', 30],
    ['Digit9', 38],
    ['Digit0', 39],
    ['F1', 58],
    ['F12', 69],
    ['Numpad1', 89],
    ['Numpad0', 98],
    ['IntlBackslash', 49],
    ['Backslash', 49],
    ['IntlYen', 125],
    ['IntlRo', 135],
    ['IntlHash', 50],
    ['NumpadComma', 133],
    ['NumpadEqual', 103],
    ['ControlLeft', 224],
    ['MetaRight', 231],
    ['NumpadEnter', 88],
    ['ScrollLock', undefined],
    ['Pause', undefined],
    ['NumLock', undefined],
    ['PrintScreen', undefined],
    ['F13', undefined],
    ['MediaPlayPause', undefined],
    ['toString', undefined],
  ])('%s gives %s', (code, usage) => {
    expect(usageOf(code)).toBe(usage)
  })
})

/** A key event source that records its handlers and dispatches by hand. */
function fake_source() {
  const handlers = { keydown: new Set<CaptureHandler>(), keyup: new Set<CaptureHandler>() }
  const prevented: string[] = []
  const source: KeyEventSource = {
    add: (t, h) => handlers[t].add(h),
    remove: (t, h) => handlers[t].delete(h),
  }
  const fire = (t: 'keydown' | 'keyup', code: string) =>
    [...handlers[t]].forEach((h) => h({ code, preventDefault: () => prevented.push(t + ':' + code) }))
  return { source, handlers, prevented, fire }
}

/** Runs a script of 'down X' / 'up X' / 'leave' steps against a capture of target 0. */
function run(script: string[], start: number[] = []) {
  const src = fake_source()
  const codes: Record<number, number[]> = { 0: [...start], [-1]: [] }
  const too_many = vi.fn()
  const cap = new KeyCapture({
    source: src.source,
    getCodes: (t) => codes[t],
    setCodes: (t, c) => (codes[t] = c),
    onTooMany: too_many,
    is_modifier: (c) => c >= 224 && c <= 231,
  })
  cap.start_capture(0)
  for (const step of script) {
    const [what, code] = step.split(' ')
    if (what === 'leave') cap.leave()
    else src.fire(what as 'keydown', code)
  }
  return { codes: codes[0], cap, too_many, src }
}

describe('KeyCapture', () => {
  it.each([
    ['Ctrl then C', ['keydown ControlLeft', 'keydown KeyC', 'keyup KeyC', 'keyup ControlLeft'], [], [224, 6], 0],
    [
      'a fourth key is refused',
      [
        'keydown KeyA',
        'keydown KeyB',
        'keydown KeyC',
        'keydown KeyD',
        'keyup KeyA',
        'keyup KeyB',
        'keyup KeyC',
        'keyup KeyD',
      ],
      [],
      [6, 5, 4],
      1,
    ],
    [
      'modifiers do not count against three',
      [
        'keydown ShiftLeft',
        'keydown ControlLeft',
        'keydown KeyA',
        'keydown KeyB',
        'keydown KeyC',
        'keyup KeyA',
        'keyup KeyB',
        'keyup KeyC',
        'keyup ShiftLeft',
        'keyup ControlLeft',
      ],
      [],
      [225, 224, 6, 5, 4],
      0,
    ],
    [
      'nothing is accepted after the first release',
      ['keydown KeyA', 'keydown KeyB', 'keyup KeyA', 'keydown KeyC', 'keyup KeyB', 'keyup KeyC'],
      [],
      [5, 4],
      0,
    ],
    ['key repeat is ignored', ['keydown KeyA', 'keydown KeyA', 'keydown KeyA', 'keyup KeyA'], [], [4], 0],
    [
      'the same combination clears',
      ['keydown ControlLeft', 'keydown KeyC', 'keyup KeyC', 'keyup ControlLeft'],
      [224, 6],
      [],
      0,
    ],
    ['ScrollLock changes nothing', ['keydown ScrollLock', 'keyup ScrollLock'], [7], [7], 0],
    ['IntlBackslash is Bslash', ['keydown IntlBackslash', 'keyup IntlBackslash'], [], [49], 0],
    ['IntlYen is 125', ['keydown IntlYen', 'keyup IntlYen'], [], [125], 0],
    ['leaving applies what is held', ['keydown ShiftLeft', 'keydown KeyA', 'leave'], [], [225, 4], 0],
    ['leaving with nothing pressed keeps the key', ['leave'], [9], [9], 0],
    ['leaving with the same combination clears', ['keydown KeyA', 'leave'], [4], [], 0],
  ])('%s', (_name, script, start, want, toasts) => {
    const { codes, cap, too_many, src } = run(script, start)
    expect(codes).toEqual(want)
    expect(too_many).toHaveBeenCalledTimes(toasts)
    const ended = script.at(-1) === 'leave' || want.length > 0 || (start.length > 0 && want.length === 0)
    if (ended && !script.includes('keydown ScrollLock')) {
      expect(cap.state.running).toBe(false)
      expect(src.handlers.keydown.size + src.handlers.keyup.size).toBe(0)
      expect(cap.listening).toBe(false)
    }
  })

  it('prevents the default action of every key while it runs, and none after', () => {
    const { src, cap, codes } = run(['keydown F5', 'keydown Tab', 'keyup Tab', 'keyup F5'])
    expect(src.prevented).toEqual(['keydown:F5', 'keydown:Tab', 'keyup:Tab', 'keyup:F5'])
    expect(codes).toEqual([62, 43])
    expect(cap.state.running).toBe(false)
    src.fire('keydown', 'KeyQ')
    src.fire('keyup', 'KeyQ')
    expect(src.prevented).toHaveLength(4)
  })

  it('a second start replaces the handlers instead of adding more', () => {
    const { cap, src } = run([])
    cap.start_capture(-1)
    expect(src.handlers.keydown.size).toBe(1)
    cap.dispose()
    expect(src.handlers.keydown.size + src.handlers.keyup.size).toBe(0)
  })
})
