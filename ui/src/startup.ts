// The page's start-up sequence and its device poll.
import { bus } from './bus'
import * as cmd from './commands'
import { t } from './i18n'
import { appWindow } from './shell'
import { useMainStore } from './stores/main'
import { FAMILIES } from './families'
import { DEVICE_DOWNLOAD_URL } from './links'

export const DEVICE_POLL_MS = 1000
export const WINDOW_SIZE = { width: 800, height: 600 }
export const KEYBOARD_WINDOW_SIZE = { width: 1200, height: 750 }

/** Looks for a newer application; every failure is silent. */
export async function checkForUpdate(): Promise<void> {
  const main = useMainStore()
  try {
    const list = await cmd.get_latest_version()
    main.version_info = list
    if (list.length > 0 && (await cmd.check_update(list))) {
      await cmd.open_update_url(list[0], t('update_warning'))
    }
  } catch (e) {
    console.debug('update check failed', e)
  }
}

/** One tick of the device poll: at most one refresh_devices call in flight. */
export async function pollDevices(): Promise<void> {
  const main = useMainStore()
  if (main.refreshing_devices) return
  main.refreshing_devices = true
  try {
    if (await cmd.refresh_devices()) bus.emit('refresh-device-list')
  } catch (e) {
    console.warn('refresh_devices failed', e)
  } finally {
    main.refreshing_devices = false
  }
}

/** Runs the start-up steps; answers the poll's timer. */
export async function startUp(setTheme: (theme: string) => void): Promise<ReturnType<typeof setInterval>> {
  const main = useMainStore()
  try {
    await main.load()
    await main.save()
  } catch (e) {
    // A store file that cannot be written must not keep the window hidden.
    console.warn('settings could not be saved', e)
  }
  main.status_str = t('device_disconnected')
  void checkForUpdate()
  setTheme(await cmd.get_theme())
  await appWindow.onThemeChanged(() => {
    cmd.get_theme().then(setTheme, (e) => console.warn('get_theme failed', e))
  })
  await appWindow.setSize(WINDOW_SIZE.width, WINDOW_SIZE.height)
  await appWindow.show()
  // One family after the other, in their order.
  const versions: Record<string, string> = {}
  for (const family of FAMILIES) versions[family.name] = await family.commands.get_firmware_version()
  main.firmware_versions = versions
  // The firmware notice links to the download page from the start.
  main.latest_firmware_download_url = DEVICE_DOWNLOAD_URL
  bus.emit('refresh-device-list')
  return setInterval(() => void pollDevices(), DEVICE_POLL_MS)
}
