// Entering the bootloader once the firmware is erased: the device restarts as its
// bootloader, which needs about a second to appear on the bus; then the upload view opens.
import type { DialogApi } from 'naive-ui'
import { bus, pill } from '../bus'
import * as cmd from '../commands'
import { sleep } from '../helpers'
import type { Translate } from '../i18n'
import { useMainStore } from '../stores/main'
import { confirmErase } from './confirm'

export const BOOTLOADER_WAIT_MS = 1000

/** Waits for the bootloader, connects to it and shows the upload view; `developer` also
 *  switches the page to the developer views, for an entry from the device list. */
export async function enterBootloader(t: Translate, developer = false): Promise<void> {
  await sleep(BOOTLOADER_WAIT_MS)
  await cmd.connect_iap()
  const main = useMainStore()
  if (developer) main.developer_mode = true
  main.iap_connected = true
  pill('warning', t('iap_connected'))
}

/** Asks before the erase that takes a connected device to its bootloader. While the question
 *  is open the pill says that the page waits for the user's answer (the device is connected
 *  by then, nothing spins); a Yes makes the page busy again for the erase and the connection
 *  to the bootloader. Resolves true for Yes. */
export async function askEraseForUpdate(dialog: DialogApi, t: Translate): Promise<boolean> {
  pill('warning', t('awaiting_answer'))
  const yes = await confirmErase(dialog, t)
  if (yes) bus.emit('header-loading', { str: t('connecting') })
  return yes
}
