// The 4-key keypad: key and lighting records, an erasable firmware that the page uploads
// through the bootloader, all keys calibrated at once.
import { markRaw } from 'vue'
import * as cmd from '@/commands'
import { commonCommands, lightCommands, lazyView, type Family } from './family'

export const keypad4k: Family = markRaw({
  kind: '4k',
  name: 'Kestrin',
  commands: commonCommands('4k'),
  keyField: 'key_config',
  conversions: {
    key: { store: 'store_key_config_4k', extract: 'extract_key_config_4k' },
    light: { store: 'store_light_config_4k', extract: 'extract_light_config_4k' },
  },
  ...lazyView(() => import('@/components/Settings4k.vue')),
  largeWindow: false,
  can: {
    lighting: lightCommands('4k'),
    erase: cmd.erase_firmware_4k,
    calibrateAll: cmd.calibration_key_4k,
    enterBootloader: cmd.erase_firmware_4k,
    liveReadings: async () => ({ rows: await cmd.get_debug_value_4k() }),
  },
} as const)
