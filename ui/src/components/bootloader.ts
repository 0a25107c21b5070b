// Entering the bootloader once the firmware is erased: the device restarts as its
// bootloader, which needs about a second to appear on the bus; then the upload view opens.
import { pill } from '../bus'
import * as cmd from '../commands'
import { sleep } from '../helpers'
import type { Translate } from '../i18n'
import { useMainStore } from '../stores/main'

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
