// The header's defaults, save and sync flows: the order of the view's steps and the bus
// events around them, which the browser tests only see the end of.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { bus } from '../src/bus'
import { headerFlows, type ViewSteps } from '../src/components/header_flows'

let trace: string[] = []
const record = (type: unknown, e: unknown) => {
  const p = e as { status?: unknown; str?: unknown } | undefined
  trace.push([type, p?.status, p?.str].filter((x) => x !== undefined).join(' '))
}
beforeEach(() => {
  trace = []
  bus.on('*', record)
})
afterEach(() => bus.off('*', record))

const FAILURE = { type: 'kestrin', data: 'invalid_packet' }

interface Case {
  mine?: boolean
  can_sync?: boolean
  fails?: 'load_defaults' | 'save' | 'send'
  need_check?: boolean
  risky?: boolean
  /** The set commands fail after the device took the first record. */
  fails_after_applied?: boolean
}

function flows({ mine = true, can_sync, fails, need_check = false, risky = false, fails_after_applied }: Case) {
  const step = (name: keyof ViewSteps) => async () => {
    trace.push(name)
    if (fails === name) throw FAILURE
  }
  const steps: ViewSteps = {
    mine: () => mine,
    broke: (e) => trace.push(e === FAILURE ? 'broke' : 'broke by something else'),
    load_defaults: step('load_defaults'),
    save: step('save'),
    risky: () => risky,
    store: () => void trace.push('store'),
    async send(applied) {
      trace.push('send')
      if (fails === 'send') throw FAILURE
      applied()
      if (fails_after_applied) throw FAILURE
    },
    extract: () => void trace.push('extract'),
    sent: () => void trace.push('sent'),
    ...(can_sync === undefined ? {} : { can_sync: () => can_sync }),
  }
  const t = (key: string, named?: Record<string, unknown>) => (named ? `${key}(${Object.values(named).join()})` : key)
  return headerFlows(steps, {
    t,
    need_check: () => need_check,
    mark_check: () => {
      trace.push('mark check')
      need_check = true
    },
    warn: (text) => void trace.push('warn ' + text),
  })
}

const SYNC_END = ['sync-btn-highlight false', 'loaded']

describe('header flows', () => {
  it.each<[string, Case, string[]]>([
    ['sent and saved', {}, ['store', 'send', 'extract', 'save-config', 'sent']],
    [
      'sent, waiting for a check',
      { need_check: true },
      ['store', 'send', 'extract', 'header-msg-update warning applied_config', 'warn check_config_msg', 'sent'],
    ],
    [
      'failed: the page values come back before the error shows',
      { fails: 'send' },
      ['store', 'send', 'extract', 'broke', 'header-msg-update error sync_error(invalid_packet)'],
    ],
    [
      'risky values: marked once the device took them, then waiting for a check',
      { risky: true },
      [
        'store',
        'send',
        'mark check',
        'extract',
        'header-msg-update warning applied_config',
        'warn check_config_msg',
        'sent',
      ],
    ],
    // Unplugged before the device took anything: nothing runs on it that needs a check.
    [
      'risky values, failed before anything was applied: not marked',
      { risky: true, fails: 'send' },
      ['store', 'send', 'extract', 'broke', 'header-msg-update error sync_error(invalid_packet)'],
    ],
    [
      'risky values, failed after the device took a record: marked',
      { risky: true, fails_after_applied: true },
      ['store', 'send', 'mark check', 'extract', 'broke', 'header-msg-update error sync_error(invalid_packet)'],
    ],
    ['another kind of device', { mine: false }, []],
    ['nothing to sync', { can_sync: false }, []],
    ['something to sync', { can_sync: true }, ['store', 'send', 'extract', 'save-config', 'sent']],
  ])('sync: %s', async (_, c, steps) => {
    await flows(c).sync()
    expect(trace).toEqual(['header-loading syncing_config', ...steps, ...SYNC_END])
  })

  // The view answers its own "save-config": the sync stays busy until that save has ended.
  it.each<[string, Case, string[]]>([
    ['saved', {}, ['header-msg-update success sync_success']],
    ['the save failed', { fails: 'save' }, ['broke']],
  ])('sync waits for the save it asked for: %s', async (_, c, saveEnd) => {
    const f = flows(c)
    // Registered after the recorder, so the event is recorded before it is answered.
    const answer = (type: unknown) => void (type === 'save-config' && f.save())
    bus.on('*', answer)
    try {
      await f.sync()
    } finally {
      bus.off('*', answer)
    }
    expect(trace).toEqual([
      'header-loading syncing_config',
      'store',
      'send',
      'extract',
      'save-config',
      'loading',
      'save',
      'sent',
      ...saveEnd,
      'loaded',
      ...SYNC_END,
    ])
  })

  it.each<[string, 'defaults' | 'save', Case, string[]]>([
    [
      'defaults',
      'defaults',
      {},
      ['load_defaults', 'header-msg-update success reset_success', 'sync-btn-highlight true'],
    ],
    ['defaults failed', 'defaults', { fails: 'load_defaults' }, ['load_defaults', 'broke']],
    ['defaults for another device', 'defaults', { mine: false }, []],
    ['save', 'save', {}, ['save', 'header-msg-update success sync_success']],
    ['save failed', 'save', { fails: 'save' }, ['save', 'broke']],
    ['save for another device', 'save', { mine: false }, []],
  ])('%s', async (_, flow, c, steps) => {
    await flows(c)[flow]()
    expect(trace).toEqual(['loading', ...steps, 'loaded'])
  })
})
