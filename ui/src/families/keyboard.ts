// The 64-key keyboard: one configuration record (keys, layers and lighting together), an
// erasable firmware whose update from the bootloader the native updater carries out, its
// own page in the large window. Its keys are calibrated by the page, a selection at a time.
import { markRaw } from 'vue'
import * as cmd from '@/commands'
import { commonCommands, lazyView, type Family } from './family'

export const keyboard: Family = markRaw({
  kind: 'kb',
  name: 'Zendra',
  commands: commonCommands('kb'),
  keyField: 'device_config',
  conversions: {
    key: { store: 'store_key_config_kb', extract: 'extract_key_config_kb' },
  },
  ...lazyView(() => import('@/components/KeyboardPage.vue')),
  largeWindow: true,
  can: {
    erase: cmd.erase_firmware_kb,
    updateByCall: cmd.update_firmware_call,
  },
} as const)
