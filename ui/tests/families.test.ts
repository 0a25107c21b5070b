// The device families: which commands each one calls on the wire, what it can do, and how
// a listed name or a kind finds it.
import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { FAMILIES, familyOfKind, familyOfName, type Family } from '../src/families'
import { useDeviceStore } from '../src/stores/device'
import { COMMANDS } from '../src/schema/schema'
import type { DeviceInfoSerdi } from '../src/types'
import { useFakeShell } from './setup'

/** Calls every command of the family, then each of its abilities: the names on the wire. */
async function commandsOnTheWire(family: Family): Promise<{ commands: string[]; abilities: Record<string, string[]> }> {
  const shell = useFakeShell()
  shell.onAll(Object.fromEntries(Object.keys(COMMANDS).map((c) => [c, null])))
  shell.on('get_debug_value_3k', { key: [], btn: 0 }).on('get_debug_value_4k', [])
  const c = family.commands
  await c.connect()
  await c.get_device_info()
  await c.get_device_status()
  await c.get_firmware_version()
  await c.get_raw_config()
  await c.check_raw_config('x')
  await c.save_raw_config('x')
  await c.get_default_key_config()
  await c.get_key_config()
  await c.set_key_config({} as never)
  await c.save_key_config()
  const light = family.can.lighting
  if (light) {
    await light.get_default_light_config()
    await light.get_light_config()
    await light.set_light_config({} as never)
    await light.save_light_config()
  }
  const commands = shell.commands()
  const abilities: Record<string, string[]> = {}
  for (const [name, run] of Object.entries(family.can)) {
    if (typeof run !== 'function') continue
    shell.clear()
    await run()
    abilities[name] = shell.commands()
  }
  return { commands, abilities }
}

const COMMON = (k: string) => [
  `connect_${k}`,
  `get_device_info_${k}`,
  `get_device_status_${k}`,
  `get_firmware_${k}_version`,
  `get_raw_config_${k}`,
  `check_raw_config_${k}`,
  `save_raw_config_${k}`,
  `get_default_key_config_${k}`,
  `get_key_config_${k}`,
  `set_key_config_${k}`,
  `save_key_config_${k}`,
]
const LIGHT = (k: string) => [
  `get_default_light_config_${k}`,
  `get_light_config_${k}`,
  `set_light_config_${k}`,
  `save_light_config_${k}`,
]

describe('device families', () => {
  it('are looked for in the order 4-key, 3-key, keyboard, each under its listed name', () => {
    expect(FAMILIES.map((f) => [f.kind, f.name])).toEqual([
      ['4k', 'Kestrin'],
      ['3k', 'Kestrin SE v2'],
      ['kb', 'Zendra'],
    ])
    for (const f of FAMILIES) {
      expect(familyOfName(f.name)).toBe(f)
      expect(familyOfKind(f.kind)).toBe(f)
    }
    expect(familyOfName('Kestrin SE')).toBeUndefined()
    expect(familyOfName(undefined)).toBeUndefined()
  })

  it.each<[Family['kind'], string[], Record<string, string[]>]>([
    [
      '4k',
      [...COMMON('4k'), ...LIGHT('4k')],
      {
        erase: ['erase_firmware_4k'],
        calibrateAll: ['calibration_key_4k'],
        enterBootloader: ['erase_firmware_4k'],
        liveReadings: ['get_debug_value_4k'],
      },
    ],
    [
      '3k',
      [...COMMON('3k'), ...LIGHT('3k')],
      {
        clearThenReset: ['clear_config_3k', 'reset_device_3k'],
        calibrateAll: ['calibration_key_3k'],
        liveReadings: ['get_debug_value_3k'],
      },
    ],
    ['kb', COMMON('kb'), { erase: ['erase_firmware_kb'], updateByCall: ['update_firmware_call'] }],
  ])('%s: its commands and abilities call the commands of its suffix', async (kind, commands, abilities) => {
    expect(await commandsOnTheWire(familyOfKind(kind))).toEqual({ commands, abilities })
  })

  it('3k: live readings give the keys and the side button', async () => {
    const shell = useFakeShell()
    const row = { adc_value: 1, linear_value: 2, press_percentage: 3, key_state: 0 }
    shell.on('get_debug_value_3k', { key: [row], btn: 2 }).on('get_debug_value_4k', [row])
    expect(await familyOfKind('3k').can.liveReadings!()).toEqual({ rows: [row], sideButton: 2 })
    expect(await familyOfKind('4k').can.liveReadings!()).toEqual({ rows: [row] })
  })
})

describe('store device by family', () => {
  beforeEach(() => setActivePinia(createPinia()))
  const entry = (device_name: string) => ({ device_name }) as DeviceInfoSerdi

  it.each([
    ['Kestrin', '4k', [true, false, false]],
    ['Kestrin SE v2', '3k', [false, true, false]],
    ['Zendra', 'kb', [false, false, true]],
    ['Other', undefined, [false, false, false]],
  ])('%s: the kind tests and the family', (name, kind, tests) => {
    const device = useDeviceStore()
    device.device_hid_info = entry(name)
    expect(device.family?.kind).toBe(kind)
    expect([device.is_4k, device.is_3k, device.is_kb]).toEqual(tests)
  })

  it('a connection is tried family by family until one answers', async () => {
    const shell = useFakeShell()
    shell.onAll({
      connect_4k: false,
      connect_3k: false,
      connect_kb: true,
      get_device_info_kb: { name: 'kb', version: '1' },
    })
    const device = useDeviceStore()
    expect((await device.tryConnectFamily())?.kind).toBe('kb')
    expect(shell.commands()).toEqual(['connect_4k', 'connect_3k', 'connect_kb', 'get_device_info_kb'])
    expect(device.device_info).toEqual({ name: 'kb', version: '1' })
    expect(device.device_hid_info).toBeUndefined()
  })
})
