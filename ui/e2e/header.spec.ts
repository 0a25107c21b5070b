import type { Page } from '@playwright/test'
import type { FakeShell } from '../tests/support/fake'
import { test, expect, answerDialog, called, count, pill, settleOverlays, continueUpdate } from './fixture'
import { connectFromList, scriptDevice } from './connect'
import { headerButton } from './page'
import { ENTRIES, entry } from './records'

const buttons = (page: Page) => page.locator('.header .actions button').allInnerTexts()

/** A 4-key keypad whose firmware is asked for in bootloader mode: connected in developer
 *  mode, Exit, then Firmware update, which opens the question; erasing puts it in its
 *  bootloader. */
async function askToUpdateAConnectedKeypad(page: Page, shell: FakeShell, open: () => Promise<void>) {
  let inBootloader = false
  shell.onAll({
    device_list: [entry('Kestrin', 'IAP')],
    connect_device: true,
    connect_iap: () => (inBootloader ? null : Promise.reject({ type: 'device_not_found' })),
    connect_4k: true,
    get_device_info_4k: { name: 'Kestrin', version: '0.1.1' },
    erase_firmware_4k: () => {
      inBootloader = true
      return null
    },
  })
  await open()
  await continueUpdate(page)
  await page.getByRole('button', { name: 'Exit' }).click()
  await page.getByRole('button', { name: 'Firmware update' }).click()
}

test.describe('buttons of each state', () => {
  for (const [name, kind, developer, expected] of [
    ['normal, 4-key', '4k', false, ['Calibrate', 'Default', 'Sync']],
    ['normal, 3-key', '3k', false, ['Calibrate', 'Default', 'Sync']],
    ['normal, keyboard', 'kb', false, ['Default', 'Sync']],
    ['developer, 4-key', '4k', true, ['Debug mode', 'Erase firmware', 'Sync', 'Exit']],
    ['developer, 3-key', '3k', true, ['Debug mode', 'Clear configuration', 'Sync', 'Exit']],
    ['developer, keyboard', 'kb', true, ['Erase firmware', 'Sync', 'Exit']],
  ] as const) {
    test(name, async ({ page, shell, open }) => {
      scriptDevice(shell, kind)
      await connectFromList(page, shell, open, developer)
      await expect(pill(page)).toContainText('Device connected')
      expect(await buttons(page)).toEqual(expected)
      await expect(page.locator('[data-test=language]')).toHaveCount(0)
      if (developer && kind !== 'kb') {
        await page.getByRole('button', { name: 'Debug mode' }).click()
        expect(await buttons(page)).toEqual(['Exit'])
      }
    })
  }

  test('nothing connected: the language choice only; bootloader and developer states', async ({
    page,
    shell,
    open,
  }) => {
    shell.onAll({ device_list: [entry('Kestrin', 'IAP')], connect_device: true })
    await open()
    expect(await buttons(page)).toEqual([])
    await expect(page.locator('[data-test=language]')).toBeVisible()
    await continueUpdate(page)
    await expect(pill(page)).toHaveText('Firmware Update Mode')
    expect(await buttons(page)).toEqual(['Exit'])
    await page.getByRole('button', { name: 'Exit' }).click()
    await expect(pill(page)).toHaveText('Device not connected')
    expect(await buttons(page)).toEqual(['Firmware update', 'Exit'])
    await page.getByRole('button', { name: 'Exit' }).click()
    await expect(page.locator('[data-test=language]')).toBeVisible()
  })
})

test('language choice switches every text and writes the settings file', async ({ page, shell, open }) => {
  await open()
  // The chosen value carries no native tooltip, which would open over the menu's first entry.
  const chosen = page.locator('[data-test=language] .n-base-selection-input')
  await expect(chosen).toHaveText('English')
  await expect(chosen).not.toHaveAttribute('title')
  await page.locator('[data-test=language]').click()
  await page.locator('.n-base-select-option', { hasText: '日本語' }).click()
  await expect(pill(page)).toHaveText('デバイスが接続されていません')
  await expect(chosen).toHaveText('日本語')
  await expect(chosen).not.toHaveAttribute('title')
  await expect(page.getByText('先にデバイスを接続してください')).toBeVisible()
  await expect.poll(() => shell.files['.settings.dat']?.language).toBe('ja')
})

test('a language choice that cannot be written is shown, and stays chosen', async ({ page, shell, open }) => {
  await open()
  shell.saveFailures.set('.settings.dat', 'No space left on device')
  await page.locator('[data-test=language]').click()
  await page.locator('.n-base-select-option', { hasText: '日本語' }).click()
  await expect(page.locator('.n-message')).toHaveText('No space left on device')
  await expect(pill(page)).toHaveText('デバイスが接続されていません')
  await expect(page.locator('[data-test=language]')).toContainText('日本語')
  expect(shell.files['.settings.dat']?.language).toBe('en')
})

test('calibration overlay for 3000 ms', async ({ page, shell, open }) => {
  scriptDevice(shell, '4k')
  await connectFromList(page, shell, open)
  await page.getByRole('button', { name: 'Calibrate' }).click()
  const overlay = page.locator('[data-test=calibration]')
  await expect(overlay).toContainText('Please press all the keys')
  await page.clock.runFor(2900)
  await expect(overlay).toBeVisible()
  await page.clock.runFor(100)
  await settleOverlays(page)
  await expect(overlay).toHaveCount(0)
})

test.describe('developer erase is confirmed first', () => {
  for (const [kind, cmd] of [
    ['4k', 'erase_firmware_4k'],
    ['kb', 'erase_firmware_kb'],
  ] as const) {
    test(kind, async ({ page, shell, open }) => {
      scriptDevice(shell, kind, { [cmd]: null })
      await connectFromList(page, shell, open, true)
      await page.getByRole('button', { name: 'Erase firmware' }).click()
      await answerDialog(page, 'No')
      expect(count(shell, cmd)).toBe(0)
      await page.getByRole('button', { name: 'Erase firmware' }).click()
      await answerDialog(page, 'Yes')
      await called(shell, cmd)
      await expect(pill(page)).toHaveText('Device not connected')
      await expect(page.locator('[data-test=language]')).toBeVisible()
    })
  }
})

test.describe('a question about the connected device answered after it was unplugged does nothing', () => {
  for (const [kind, button, cmds] of [
    ['4k', 'Erase firmware', ['erase_firmware_4k', 'erase_firmware_kb']],
    ['kb', 'Erase firmware', ['erase_firmware_4k', 'erase_firmware_kb']],
    ['3k', 'Clear configuration', ['clear_config_3k', 'reset_device_3k']],
  ] as const) {
    test(`${kind}: ${button}`, async ({ page, shell, open }) => {
      scriptDevice(shell, kind, Object.fromEntries(cmds.map((c) => [c, null])))
      await connectFromList(page, shell, open, true)
      await page.getByRole('button', { name: button }).click()
      await expect(page.locator('.n-dialog')).toBeVisible()
      // The device poll finds it gone while the question is open.
      shell.onAll({ refresh_devices: true, device_list: [] })
      await page.clock.runFor(1000)
      await expect(page.locator('[data-test=language]')).toBeVisible()
      await answerDialog(page, 'Yes')
      await page.clock.runFor(1000)
      for (const c of cmds) expect(count(shell, c), c).toBe(0)
      await expect(pill(page)).toHaveText('Connection error, reason: Device not connected')
    })
  }
})

test('clearing the 3-key configuration is asked first; only No closes the question', async ({ page, shell, open }) => {
  scriptDevice(shell, '3k', { clear_config_3k: null, reset_device_3k: null })
  await connectFromList(page, shell, open, true)
  const question = page.locator('.n-dialog')
  await page.getByRole('button', { name: 'Clear configuration' }).click()
  await expect(question).toContainText(
    "This clears the device's calibration, key and lighting settings and restarts it. Continue?",
  )
  await expect(question.locator('.n-dialog__title')).toHaveText('Warning')
  await page.mouse.click(5, 590)
  await page.keyboard.press('Escape')
  await page.clock.runFor(300)
  await expect(question).toBeVisible()
  await expect(question.locator('.n-dialog__close')).toHaveCount(0)
  await answerDialog(page, 'No')
  expect(count(shell, 'clear_config_3k') + count(shell, 'reset_device_3k')).toBe(0)
  await expect(pill(page)).toContainText('Device connected')
  await page.getByRole('button', { name: 'Clear configuration' }).click()
  await answerDialog(page, 'Yes')
  await expect(pill(page)).toHaveText('Device not connected')
  const device = shell.commands().filter((c) => c !== 'refresh_devices' && c !== 'device_list')
  expect(device.slice(-2)).toEqual(['clear_config_3k', 'reset_device_3k'])
  await expect(page.locator('[data-test=language]')).toBeVisible()
})

test.describe('firmware-update flow in developer mode', () => {
  for (const [name, script, expected] of [
    ['a keypad already in bootloader mode: no question', { connect_iap: null }, 'Firmware Update Mode'],
    [
      'the first device found is a 3-key keypad',
      {
        connect_iap: () => Promise.reject({ type: 'device_not_found' }),
        connect_4k: false,
        connect_3k: true,
        get_device_info_3k: { name: 'x', version: '0.1.1' },
      },
      'This feature is not supported by the device',
    ],
    [
      'no device at all',
      {
        connect_iap: () => Promise.reject({ type: 'device_not_found' }),
        connect_4k: false,
        connect_3k: false,
        connect_kb: false,
      },
      'Connection error, reason: Device not found',
    ],
  ] as const) {
    test(name, async ({ page, shell, open }) => {
      shell.onAll({ device_list: [entry('Kestrin', 'IAP')], connect_device: true, ...script })
      await open()
      await continueUpdate(page)
      await page.getByRole('button', { name: 'Exit' }).click()
      await page.getByRole('button', { name: 'Firmware update' }).click()
      await expect(pill(page)).toHaveText(expected)
      await expect(page.locator('.n-dialog')).toHaveCount(0)
    })
  }

  test('a 4-key keypad found by the connect commands is asked about, erased, then taken in bootloader mode', async ({
    page,
    shell,
    open,
  }) => {
    await askToUpdateAConnectedKeypad(page, shell, open)
    await answerDialog(page, 'Yes')
    await called(shell, 'erase_firmware_4k')
    await page.clock.runFor(1000)
    await called(shell, 'connect_iap', 2)
    await expect(pill(page)).toHaveText('Firmware Update Mode')
  })

  for (const yes of [false, true]) {
    test(`while the question is open the pill waits for the answer, not for a connection; ${yes ? 'Yes' : 'No'}`, async ({
      page,
      shell,
      open,
    }) => {
      await askToUpdateAConnectedKeypad(page, shell, open)
      await expect(page.locator('.n-dialog')).toContainText('Do you want to erase the existing firmware')
      await expect(pill(page)).toHaveText('Waiting for your answer')
      await expect(pill(page)).not.toHaveClass(/n-button--loading/)
      if (!yes) {
        await answerDialog(page, 'No')
        await expect(pill(page)).toHaveText('Device not connected')
        expect(count(shell, 'erase_firmware_4k')).toBe(0)
        return
      }
      await page.locator('.n-dialog').getByRole('button', { name: 'Yes', exact: true }).click()
      await called(shell, 'erase_firmware_4k')
      await expect(pill(page)).toHaveText('Connecting')
      await expect(pill(page)).toHaveClass(/n-button--loading/)
      await page.clock.runFor(1000)
      await called(shell, 'connect_iap', 2)
      await expect(pill(page)).toHaveText('Firmware Update Mode')
    })
  }
})

test('Sync highlighted by Default on a device that was then unplugged is plain on the next device', async ({
  page,
  shell,
  open,
}) => {
  scriptDevice(shell, '4k')
  scriptDevice(shell, '3k')
  shell.on('device_list', [ENTRIES['4k']])
  await connectFromList(page, shell, open)
  const sync = page.locator('.header .actions').getByRole('button', { name: 'Sync', exact: true })
  await page.locator('.header .actions').getByRole('button', { name: 'Default', exact: true }).click()
  await page.clock.runFor(250)
  await expect(pill(page)).toHaveText('Default values retrieved, sync to apply changes')
  await expect(sync).toHaveClass(/n-button--primary-type/)
  // Unplugged; another keypad is plugged in and connected.
  shell.onAll({ refresh_devices: true, device_list: [] })
  await page.clock.runFor(1000)
  await expect(pill(page)).toHaveText('Connection error, reason: Device not connected')
  shell.onAll({ refresh_devices: true, device_list: [ENTRIES['3k']] })
  await page.clock.runFor(1000)
  await page.locator('[data-test=connect]').click()
  await expect(pill(page)).toHaveText('Device connected, firmware version: 0.1.1')
  await expect(sync).toBeVisible()
  await expect(sync).not.toHaveClass(/n-button--primary-type/)
})

// The header's Default is answered by the device's settings view, whose code loads on the
// first connection to its family. The view's code is held back here: the connection shows
// the buttons only once it has come, so that a press is never left without an answer.
test.describe('the header shows its buttons with the settings view that answers them', () => {
  for (const [kind, view] of [
    ['4k', 'Settings4k'],
    ['3k', 'Settings3k'],
    ['kb', 'KeyboardPage'],
  ] as const) {
    test(kind, async ({ page, shell, open }) => {
      let requested!: () => void
      const asked = new Promise<void>((resolve) => (requested = resolve))
      let release!: () => void
      const released = new Promise<void>((resolve) => (release = resolve))
      await page.route(`**/${view}-*.js`, async (route) => {
        requested()
        await released
        await route.fallback()
      })
      scriptDevice(shell, kind)
      await connectFromList(page, shell, open)
      await asked
      await expect(pill(page)).toHaveText('Connecting')
      await expect(headerButton(page, 'Default')).toHaveCount(0)
      release()
      await headerButton(page, 'Default').click()
      await page.clock.runFor(250)
      await expect(pill(page)).toHaveText('Default values retrieved, sync to apply changes')
      await called(shell, `get_default_key_config_${kind}`)
    })
  }
})
