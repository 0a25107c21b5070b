// The 3-key keypad: key record with a side button, lighting record, a stored configuration
// that is cleared and the device restarted instead of an erase, all keys calibrated at once.
import { markRaw } from 'vue'
import * as cmd from '@/commands'
import { commonCommands, lightCommands, lazyView, type Family } from './family'

export const keypad3k: Family = markRaw({
  kind: '3k',
  name: 'Kestrin SE v2',
  commands: commonCommands('3k'),
  keyField: 'key_config',
  conversions: {
    key: { store: 'store_key_config_3k', extract: 'extract_key_config_3k' },
    light: { store: 'store_light_config_3k', extract: 'extract_light_config_3k' },
  },
  ...lazyView(() => import('@/components/Settings3k.vue')),
  largeWindow: false,
  can: {
    lighting: lightCommands('3k'),
    async clearThenReset() {
      await cmd.clear_config_3k()
      await cmd.reset_device_3k()
    },
    calibrateAll: cmd.calibration_key_3k,
    async liveReadings() {
      const r = await cmd.get_debug_value_3k()
      return { rows: r.key, sideButton: r.btn }
    },
  },
} as const)
