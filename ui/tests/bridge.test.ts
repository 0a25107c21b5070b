import { describe, expect, it } from 'vitest'
import { appWindow, bridge, invoke, listen, platform, Store } from '../src/shell'
import { windowCarrier } from '../src/shell/carriers'
import { reject } from './support/fake'
import { useFakeShell } from './setup'
import type { DeviceInfoSerdi } from '../src/types'

const flush = () => new Promise((r) => setTimeout(r, 0))

describe('bridge shim', () => {
  it('sends the message shapes of the bridge and matches answers by id', async () => {
    const sent: Record<string, unknown>[] = []
    const shell = useFakeShell()
    const inner = (bridge as unknown as { carrier: { send(c: unknown): void } }).carrier
    bridge.attach({ send: (c) => (sent.push(c as unknown as Record<string, unknown>), inner.send(c)) })
    shell
      .on('connect_device', (a) => a.deviceInfo === 'x')
      .on('get_theme', reject({ type: 'kestrin', data: 'invalid_packet' }))
    const results = await Promise.allSettled([
      // Any value passes the shim: only its type is the command's.
      invoke('connect_device', { deviceInfo: 'x' as unknown as DeviceInfoSerdi }),
      invoke('get_theme'),
      appWindow.setSize(800, 600),
      appWindow.show(),
      platform(),
      new Store('.settings.dat').set('language', 'ja'),
      new Store('.settings.dat').get('language'),
      new Store('.settings.dat').get('missing'),
      new Store('.settings.dat').save(),
    ])
    expect(results.map((r) => (r.status === 'fulfilled' ? r.value : ['rejected', r.reason]))).toEqual([
      true,
      ['rejected', { type: 'kestrin', data: 'invalid_packet' }],
      undefined,
      undefined,
      'linux',
      undefined,
      'ja',
      null,
      undefined,
    ])
    const ids = sent.map((c) => (c as { id: number }).id)
    expect(new Set(ids).size).toBe(ids.length)
    expect(sent.map(({ id: _id, ...rest }) => rest)).toEqual([
      { kind: 'invoke', cmd: 'connect_device', args: { deviceInfo: 'x' } },
      { kind: 'invoke', cmd: 'get_theme', args: {} },
      { kind: 'shell', op: 'window.setSize', width: 800, height: 600 },
      { kind: 'shell', op: 'window.show' },
      { kind: 'shell', op: 'platform' },
      { kind: 'shell', op: 'store.set', store: '.settings.dat', key: 'language', value: 'ja' },
      { kind: 'shell', op: 'store.get', store: '.settings.dat', key: 'language' },
      { kind: 'shell', op: 'store.get', store: '.settings.dat', key: 'missing' },
      { kind: 'shell', op: 'store.save', store: '.settings.dat' },
    ])
    expect(shell.files['.settings.dat']).toEqual({ language: 'ja' })
  })

  it('holds one native subscription per event name while handlers listen', async () => {
    const shell = useFakeShell()
    const seen: string[] = []
    const offA = await listen<number>('iap_process', (p) => seen.push(`a${p}`))
    const offB = await listen<number>('iap_process', (p) => seen.push(`b${p}`))
    expect(shell.calls.filter((c) => c.kind === 'shell').map((c) => c.args)).toEqual([{ event: 'iap_process' }])
    shell.emit('iap_process', 1)
    offA()
    offA()
    shell.emit('iap_process', 2)
    offB()
    await flush()
    expect(shell.listens('iap_process')).toBe(false)
    expect(shell.calls.at(-1)).toEqual({ kind: 'shell', op: 'unlisten', args: { subscription: 1 } })
    expect(seen).toEqual(['a1', 'b1', 'b2'])
    await listen('iap_process', () => {})
    expect(shell.listens('iap_process')).toBe(true)
  })

  it('takes the message the window door parsed, and parses the text only when the door did not', () => {
    const w = window as unknown as Record<string, unknown>
    const fns: ((text: unknown, parsed?: unknown) => void)[] = []
    w.__kestrinBridge = {
      post: () => {},
      listen: (fn: (text: unknown, parsed?: unknown) => void) => (fns.push(fn), () => {}),
    }
    const seen: unknown[] = []
    try {
      expect(windowCarrier((m) => seen.push(m))).toBeDefined()
    } finally {
      delete w.__kestrinBridge
    }
    const parsed = { id: 1, ok: 'parsed by the door' }
    fns[0]('{"id":1,"ok":"the text"}', parsed)
    fns[0]('{"id":2,"ok":"the text"}')
    expect(seen).toEqual([parsed, { id: 2, ok: 'the text' }])
    expect(seen[0]).toBe(parsed)
  })

  it('rejects every call when no shell is there', async () => {
    bridge.attach(undefined)
    await expect(invoke('get_theme')).rejects.toBe('no native shell')
  })
})
