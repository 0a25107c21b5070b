// The configuration flows of a keypad view, started by the header through the bus: the
// shared defaults, save and sync flows with the keypad family's commands, and calibration.
import { endConnection as broke } from '@/bus'
import type { Family } from '@/families'
import { useDeviceStore } from '@/stores/device'
import type { KeypadKey } from '@/types'
import { keypadRisky } from '@/keys/travel'
import { useHeaderFlows, whileLoading } from '../header_flows'

type DeviceStore = ReturnType<typeof useDeviceStore>

/** The keypad's commands and conversions; `family` has a lighting record. */
function steps(family: Family, device: DeviceStore) {
  const light = family.can.lighting!
  const conversions = { key: family.conversions.key, light: family.conversions.light! }
  return {
    mine: () => device.family === family,
    calibrate: () => family.can.calibrateAll!(),
    defaultKey: () => family.commands.get_default_key_config(),
    defaultLight: () => light.get_default_light_config(),
    setKey: (c: unknown) => family.commands.set_key_config(c as KeypadKey),
    setLight: (c: unknown) => light.set_light_config(c as NonNullable<DeviceStore['light_config']>),
    saveKey: () => family.commands.save_key_config(),
    saveLight: () => light.save_light_config(),
    storeKey: () => device[conversions.key.store](),
    storeLight: () => device[conversions.light.store](),
    extractKey: () => device[conversions.key.extract](),
    extractLight: () => device[conversions.light.extract](),
  }
}

export function useKeypadFlows(family: Family): void {
  const device = useDeviceStore()
  const c = steps(family, device)

  useHeaderFlows(
    {
      mine: c.mine,
      broke,
      async load_defaults() {
        const key = await c.defaultKey()
        const light = await c.defaultLight()
        device.key_config = key as KeypadKey
        c.extractKey()
        device.light_config = light
        c.extractLight()
      },
      async save() {
        await c.saveKey()
        await c.saveLight()
      },
      // The keypad's travel values are edited in device units: the test needs no conversion.
      risky: () => keypadRisky((device.key_config as KeypadKey).keys),
      store() {
        c.storeKey()
        c.storeLight()
      },
      async send(applied) {
        await c.setKey(device.key_config)
        applied()
        await c.setLight(device.light_config)
      },
      extract() {
        if (!device.key_config || !device.light_config) return
        c.extractKey()
        c.extractLight()
      },
    },
    {
      'calibration-key': () => void whileLoading(c.mine, broke, c.calibrate),
    },
  )
}
