import { deferred } from '../tests/support/fake'
import { test, expect, answerDialog, called, count, pill, continueUpdate } from './fixture'
import { afterConnect } from './connect'
import { entry } from './records'

test('tags and buttons of each kind of entry', async ({ page, shell, open }) => {
  const list = [
    entry('Kestrin', '0.1.1'),
    entry('Kestrin', '0.1.0', { serial_number: 'SN-42' }),
    entry('Kestrin SE v2', '0.0.1'),
    entry('Zendra', '0.1.0'),
    entry('Kestrin', 'IAP'),
    entry('Zendra', 'IAP'),
  ]
  shell.on('device_list', list)
  await open()
  const rows = page.locator('[data-test=device]')
  await expect(rows).toHaveCount(list.length)
  const seen = []
  for (let i = 0; i < list.length; i++) {
    const row = rows.nth(i)
    seen.push({
      title: await row.locator('.n-thing-header__title').innerText(),
      tag: await row.locator('[data-test=version-tag]').textContent(),
      type: await row.locator('[data-test=version-tag]').getAttribute('data-type'),
      serial: await row.locator('[data-test=serial-tag]').allInnerTexts(),
      buttons:
        (await row.locator('button').count()) === 2 && (await row.locator('[data-test=connect]').count()) === 1
          ? 'developer+connect'
          : await row.locator('[data-test=action]').innerText(),
    })
  }
  expect(seen).toEqual([
    { title: 'Kestrin V2', tag: 'v0.1.1', type: 'info', serial: [], buttons: 'developer+connect' },
    { title: 'Kestrin V2', tag: 'v0.1.0', type: 'warning', serial: ['SN-42'], buttons: 'Firmware update' },
    { title: 'Kestrin SE v2', tag: 'v0.0.1', type: 'warning', serial: [], buttons: 'Developer Mode' },
    { title: 'Zendra', tag: 'v0.1.0', type: 'warning', serial: [], buttons: 'Developer Mode' },
    { title: 'Kestrin V2', tag: ' IAP ', type: 'error', serial: [], buttons: 'Continue update' },
    { title: 'Zendra', tag: ' IAP ', type: 'error', serial: [], buttons: 'Continue update' },
  ])
})

test.describe('firmware update of a 4-key keypad: the erase is confirmed first', () => {
  for (const yes of [false, true]) {
    test(yes ? 'Yes erases and opens the upload' : 'No changes nothing', async ({ page, shell, open }) => {
      shell.onAll({
        device_list: [entry('Kestrin', '0.1.0')],
        connect_device: true,
        erase_firmware_4k: null,
        connect_iap: null,
      })
      await open()
      await page.locator('[data-test=action]').click()
      await expect(page.locator('.n-dialog')).toContainText('Do you want to erase the existing firmware')
      expect(afterConnect(shell)).toEqual(['connect_device'])
      if (!yes) {
        await answerDialog(page, 'No')
        await expect(pill(page)).toHaveText('Device not connected')
        expect(count(shell, 'erase_firmware_4k')).toBe(0)
        return
      }
      await page.locator('.n-dialog').getByRole('button', { name: 'Yes', exact: true }).click()
      await called(shell, 'erase_firmware_4k')
      await page.clock.runFor(999)
      expect(count(shell, 'connect_iap')).toBe(0)
      await page.clock.runFor(1)
      await called(shell, 'connect_iap')
      await expect(pill(page)).toHaveText('Firmware Update Mode')
      await expect(page.getByText('Click or drag the firmware file here')).toBeVisible()
    })
  }
})

test('while the firmware-update question is open the pill waits for the answer, without a spinner', async ({
  page,
  shell,
  open,
}) => {
  const iap = deferred<unknown>()
  shell.onAll({
    device_list: [entry('Kestrin', '0.1.0')],
    connect_device: true,
    erase_firmware_4k: null,
    connect_iap: () => iap.promise,
  })
  await open()
  await page.locator('[data-test=action]').click()
  await expect(page.locator('.n-dialog')).toContainText('Do you want to erase the existing firmware')
  await expect(pill(page)).toHaveText('Waiting for your answer')
  await expect(pill(page)).not.toHaveClass(/n-button--loading/)
  await expect(pill(page)).toHaveClass(/n-button--warning-type/)
  // Yes: busy again while the keypad is erased and its bootloader connected.
  await page.locator('.n-dialog').getByRole('button', { name: 'Yes', exact: true }).click()
  await called(shell, 'erase_firmware_4k')
  await expect(pill(page)).toHaveText('Connecting')
  await expect(pill(page)).toHaveClass(/n-button--loading/)
  await page.clock.runFor(1000)
  await called(shell, 'connect_iap')
  iap.resolve(null)
  await expect(pill(page)).toHaveText('Firmware Update Mode')
  await expect(pill(page)).not.toHaveClass(/n-button--loading/)
})

test('a failed erase ends the connection with its error', async ({ page, shell, open }) => {
  shell.onAll({
    device_list: [entry('Kestrin', '0.1.0')],
    connect_device: true,
    erase_firmware_4k: () => Promise.reject({ type: 'kestrin', data: '数据交互时出错' }),
  })
  await open()
  await page.locator('[data-test=action]').click()
  await answerDialog(page, 'Yes')
  await expect(pill(page)).toHaveText('Connection error, reason: 数据交互时出错')
})

test('continue the upgrade of a keypad in bootloader mode after 300 ms', async ({ page, shell, open }) => {
  shell.onAll({ device_list: [entry('Kestrin', 'IAP')], connect_device: true })
  await open()
  await continueUpdate(page)
  await expect(pill(page)).toHaveText('Firmware Update Mode')
  await expect(page.getByText('Click or drag the firmware file here')).toBeVisible()
})

test('the keyboard in bootloader mode on Linux: unsupported platform, no command', async ({ page, shell, open }) => {
  shell.on('device_list', [entry('Zendra', 'IAP')])
  await open()
  await page.locator('[data-test=device]').waitFor()
  const before = shell.commands().length
  await page.locator('[data-test=action]').click()
  await expect(pill(page)).toHaveText('This platform is not supported')
  expect(shell.commands().slice(before)).toEqual([])
  expect(count(shell, 'update_firmware_call')).toBe(0)
})

test('developer mode asks first; Cancel changes nothing', async ({ page, shell, open }) => {
  shell.onAll({ device_list: [entry('Kestrin', '0.1.1')], connect_device: true })
  await open()
  // Clicked while its tooltip shows, without moving: the tooltip gives way to the question.
  await page.locator('[data-test=developer]').hover()
  await page.clock.runFor(400)
  await expect(page.locator('.n-tooltip')).toHaveText('Developer Mode')
  await page.locator('[data-test=developer]').click()
  await expect(page.locator('.n-dialog')).toContainText('Are you sure you want to enter Developer Mode?')
  // Gone, or fading out under the dialog's own opening.
  await expect(page.locator('.n-tooltip:not(.popover-transition-leave-active)')).toHaveCount(0)
  await answerDialog(page, 'Cancel')
  expect(count(shell, 'connect_device')).toBe(0)
})

test.describe('the icon-only buttons of an entry are named in every language', () => {
  const NAMES = {
    en: ['Developer Mode', 'Connect'],
    zh: ['开发者模式', '连接'],
    ja: ['開発者モード', '接続'],
    ko: ['개발자 모드', '연결'],
    zhHant: ['開發者模式', '連接'],
  }
  for (const [lang, [developer, connect]] of Object.entries(NAMES)) {
    test(lang, async ({ page, shell, open }) => {
      shell.files['.settings.dat'] = { language: lang }
      shell.on('device_list', [entry('Kestrin', '0.1.1')])
      await open()
      await page.clock.resume()
      // The name a screen reader reads, and the tooltip the pointer opens.
      await expect(page.getByRole('button', { name: developer, exact: true })).toHaveAttribute('data-test', 'developer')
      await expect(page.getByRole('button', { name: connect, exact: true })).toHaveAttribute('data-test', 'connect')
      for (const [button, text] of [
        ['developer', developer],
        ['connect', connect],
      ]) {
        await page.locator(`[data-test=${button}]`).hover()
        await expect(page.locator('.n-tooltip')).toHaveText(text)
        await page.mouse.move(1, 1)
        await expect(page.locator('.n-tooltip')).toHaveCount(0)
      }
    })
  }
})
