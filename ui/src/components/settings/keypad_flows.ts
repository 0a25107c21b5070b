// The configuration flows of a keypad view, started by the header through the bus: the
// shared defaults, save and sync flows with the keypad's commands, and calibration.
import { connection_broke as broke } from '@/bus'
import * as cmd from '@/commands'
import { useDeviceStore } from '@/stores/device'
import { useMainStore } from '@/stores/main'
import type { Key3k, Key4k, Light3k, Light4k } from '@/types'
import { keypad_risky } from '@/keys/travel'
import { use_header_flows, while_loading } from '../header_flows'

type Kind = '4k' | '3k'
type DeviceStore = ReturnType<typeof useDeviceStore>

function steps(kind: Kind, device: DeviceStore) {
  return kind === '4k'
    ? {
        mine: () => device.is_4k,
        calibrate: cmd.calibration_key_4k,
        default_key: cmd.get_default_key_config_4k,
        default_light: cmd.get_default_light_config_4k,
        set_key: (c: unknown) => cmd.set_key_config_4k(c as Key4k),
        set_light: (c: unknown) => cmd.set_light_config_4k(c as Light4k),
        save_key: cmd.save_key_config_4k,
        save_light: cmd.save_light_config_4k,
        store_key: () => device.store_key_config_4k(),
        store_light: () => device.store_light_config_4k(),
        extract_key: () => device.extract_key_config_4k(),
        extract_light: () => device.extract_light_config_4k(),
      }
    : {
        mine: () => device.is_3k,
        calibrate: cmd.calibration_key_3k,
        default_key: cmd.get_default_key_config_3k,
        default_light: cmd.get_default_light_config_3k,
        set_key: (c: unknown) => cmd.set_key_config_3k(c as Key3k),
        set_light: (c: unknown) => cmd.set_light_config_3k(c as Light3k),
        save_key: cmd.save_key_config_3k,
        save_light: cmd.save_light_config_3k,
        store_key: () => device.store_key_config_3k(),
        store_light: () => device.store_light_config_3k(),
        extract_key: () => device.extract_key_config_3k(),
        extract_light: () => device.extract_light_config_3k(),
      }
}

export function use_keypad_flows(kind: Kind): void {
  const device = useDeviceStore()
  const main = useMainStore()
  const c = steps(kind, device)

  use_header_flows(
    {
      mine: c.mine,
      broke,
      async load_defaults() {
        const key = await c.default_key()
        const light = await c.default_light()
        device.key_config = key
        c.extract_key()
        device.light_config = light
        c.extract_light()
      },
      async save() {
        await c.save_key()
        await c.save_light()
      },
      store() {
        c.store_key()
        c.store_light()
      },
      async send() {
        await c.set_key(device.key_config)
        await c.set_light(device.light_config)
        if (keypad_risky((device.key_config as Key4k | Key3k).keys)) main.need_check = true
      },
      extract() {
        if (!device.key_config || !device.light_config) return
        c.extract_key()
        c.extract_light()
      },
    },
    {
      'calibration-key': () => void while_loading(c.mine, broke, c.calibrate),
    },
  )
}
