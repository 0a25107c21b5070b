import { readFileSync } from 'node:fs'
import type { Page } from '@playwright/test'
import { deferred, reject, type FakeShell } from '../tests/support/fake'
import { test, expect, called, count, pill, settleOverlays, continueUpdate } from './fixture'
import { connectFromList, scriptDevice } from './connect'
import { headerButton } from './page'
import { entry } from './records'

const reading = (adc: number, state: number) => ({
  adc_value: adc,
  linear_value: adc + 1,
  press_percentage: 12.5,
  key_state: state,
})

test('raw editor: checked on every keystroke; Sync starts disabled and follows the check', async ({
  page,
  shell,
  open,
}) => {
  scriptDevice(shell, '4k', {
    check_raw_config_4k: ({ config }: Record<string, unknown>) => !String(config).includes('!'),
  })
  await connectFromList(page, shell, open, true)
  const editor = page.locator('[data-test=raw-config] textarea')
  const sync = page.getByRole('button', { name: 'Sync', exact: true })
  await expect(editor).toHaveValue('[key]\njitters_elimination_time = 40\n')
  await expect(sync).toBeDisabled()
  await editor.press('End')
  await editor.pressSequentially('!')
  await called(shell, 'check_raw_config_4k')
  expect(shell.argsOf('check_raw_config_4k').at(-1)).toEqual({ config: '[key]\njitters_elimination_time = 40\n!' })
  await expect(page.locator('[data-test=raw-config]')).toHaveClass(/n-input--error-status/)
  await expect(sync).toBeDisabled()
  await editor.press('Backspace')
  await called(shell, 'check_raw_config_4k', 2)
  await expect(page.locator('[data-test=raw-config]')).not.toHaveClass(/n-input--error-status/)
  await expect(sync).toBeEnabled()
  await sync.click()
  await expect(pill(page)).toHaveText('Configuration synchronized successfully')
  expect(shell.argsOf('save_raw_config_4k')).toEqual([{ config: '[key]\njitters_elimination_time = 40\n' }])
})

test('raw sync failure ends the connection and says why', async ({ page, shell, open }) => {
  scriptDevice(shell, '3k', { save_raw_config_3k: () => Promise.reject({ type: 'kestrin', data: '错误配置' }) })
  await connectFromList(page, shell, open, true)
  const editor = page.locator('[data-test=raw-config] textarea')
  await editor.press('End')
  await editor.pressSequentially(' ')
  await page.getByRole('button', { name: 'Sync', exact: true }).click()
  await expect(pill(page)).toHaveText('Configuration sync failed, error reason: 错误配置')
  await expect(page.locator('[data-test=language]')).toBeVisible()
})

test('debug view: a 50 ms poll with one reading in flight, stopped when the view ends', async ({
  page,
  shell,
  open,
}) => {
  const answers: ReturnType<typeof deferred<unknown>>[] = []
  scriptDevice(shell, '4k', {
    get_debug_value_4k: () => {
      const d = deferred<unknown>()
      answers.push(d)
      return d.promise
    },
  })
  await connectFromList(page, shell, open, true)
  await page.getByRole('button', { name: 'Debug mode' }).click()
  await page.clock.runFor(50)
  await called(shell, 'get_debug_value_4k')
  await page.clock.runFor(500)
  expect(count(shell, 'get_debug_value_4k')).toBe(1)
  answers[0].resolve([reading(100, 0), reading(200, 1), reading(300, 2), reading(400, 1)])
  const table = page.locator('[data-test=debug] .n-data-table')
  await expect(table.locator('thead th')).toHaveText([
    'Key',
    'ADC value',
    'Linear ADC value',
    'Press percentage',
    'Key state',
  ])
  await expect(table.locator('tbody tr')).toHaveCount(4)
  await expect(table.locator('tbody tr').first().locator('td')).toHaveText(['K1', '100', '101', '12.5', 'Pressed'])
  await expect(table.locator('tbody tr td:first-child')).toHaveText(['K1', 'K2', 'K3', 'K4'])
  await expect(table.locator('tbody tr').nth(2).locator('td').last()).toHaveText('Calibrating')
  await page.clock.runFor(50)
  await called(shell, 'get_debug_value_4k', 2)
  // Leaving the view: the late answer is dropped, no more readings start.
  await page.getByRole('button', { name: 'Exit' }).click()
  answers[1].reject({ type: 'kestrin', data: 'device_disconnected' })
  await page.clock.runFor(500)
  expect(count(shell, 'get_debug_value_4k')).toBe(2)
  await expect(pill(page)).toHaveText('Device connected, firmware version: 0.1.1')
})

test('debug view: a failed reading ends the connection and debug mode; the 3-key side button', async ({
  page,
  shell,
  open,
}) => {
  let fail = false
  scriptDevice(shell, '3k', {
    get_debug_value_3k: () =>
      fail
        ? Promise.reject({ type: 'kestrin', data: 'device_disconnected' })
        : { key: [reading(1, 1), reading(2, 1), reading(3, 1)], btn: 0 },
  })
  await connectFromList(page, shell, open, true)
  await page.getByRole('button', { name: 'Debug mode' }).click()
  await page.clock.runFor(50)
  await expect(page.locator('[data-test=side-button]')).toHaveText(' Side button state: Pressed')
  fail = true
  await page.clock.runFor(50)
  await expect(pill(page)).toHaveText('Connection error, reason: Device not connected')
  await expect(page.locator('[data-test=debug]')).toHaveCount(0)
  await expect(page.locator('[data-test=language]')).toBeVisible()
  const calls = count(shell, 'get_debug_value_3k')
  await page.clock.runFor(500)
  expect(count(shell, 'get_debug_value_3k')).toBe(calls)
})

for (const [lang, text] of [
  ['zh', ' 侧键状态：按下'],
  ['en', ' Side button state: Pressed'],
] as const) {
  test(`debug view in ${lang}: the side button line is in the page's language`, async ({ page, shell, open }) => {
    shell.files['.settings.dat'] = { language: lang }
    scriptDevice(shell, '3k', { get_debug_value_3k: { key: [reading(1, 1), reading(2, 1), reading(3, 1)], btn: 0 } })
    await open()
    await page.locator('[data-test=developer]').click()
    await page.locator('.n-dialog .n-button--warning-type').click()
    await settleOverlays(page)
    await page.locator('.n-layout-header .actions button').first().click()
    await page.clock.runFor(50)
    await expect(page.locator('[data-test=side-button]')).toHaveText(text)
  })
}

/** Moves page time one frame at a time (the upload's bar is drawn at frames) until `value`
 *  gives `expected`. */
async function framesUntil(page: Page, value: () => Promise<unknown>, expected: unknown): Promise<void> {
  await expect
    .poll(async () => {
      await page.clock.runFor(FRAME_MS)
      return value()
    })
    .toBe(expected)
}
const FRAME_MS = 17

/** Opens the upload view of a keypad waiting in its bootloader. */
async function openUpload(page: Page, shell: FakeShell, open: () => Promise<void>, script: Record<string, unknown>) {
  shell.onAll({ device_list: [entry('Kestrin', 'IAP')], connect_device: true, ...script })
  await open()
  await continueUpdate(page)
}

/** Chooses an image of `size` bytes in the upload view. */
const choose = (page: Page, size: number) =>
  page
    .locator('[data-test=iap] input[type=file]')
    .setInputFiles({ name: 'fw.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(size, 0x5a) })

/** Whether every message sent to the page so far has been handled (the page takes them in order). */
const delivered = (page: Page) => page.evaluate(() => true)

/** The events of an upload of n bytes, 60 bytes a step, as the bootloader sends them. */
function uploadEvents(n: number): [number, number][] {
  const steps: number[] = []
  for (let done = 60; done < n; done += 60) steps.push(done)
  steps.push(n)
  return [
    ...steps.map((d) => [d, 1] as [number, number]),
    [0, 1],
    ...steps.map((d) => [d, 2] as [number, number]),
    [n, 2],
  ]
}

test.describe('firmware upload', () => {
  for (const size of [512, 513, 10_000]) {
    test(`${size}-byte image`, async ({ page, shell, open }) => {
      const flush = deferred<unknown>()
      shell.onAll({
        device_list: [entry('Kestrin', 'IAP')],
        connect_device: true,
        iap_start: ({ data }: Record<string, unknown>) => (data as number[]).length,
        iap_flush: () => flush.promise,
      })
      await open()
      await continueUpdate(page)
      const bytes = Buffer.from(Array.from({ length: size }, (_, i) => (i * 7) % 256))
      await page
        .locator('[data-test=iap] input[type=file]')
        .setInputFiles({ name: 'fw.bin', mimeType: 'application/octet-stream', buffer: bytes })
      await called(shell, 'iap_start')
      expect(shell.argsOf('iap_start')).toEqual([{ data: [...bytes] }])
      if (size <= 512) {
        await expect(page.locator('.n-message')).toContainText('Firmware file mismatch, please check')
        expect(count(shell, 'iap_flush')).toBe(0)
        expect(shell.listens('iap_process')).toBe(false)
        return
      }
      await called(shell, 'iap_flush')
      expect(shell.listens('iap_process')).toBe(true)
      const progress = page.locator('[data-test=iap]')
      const events = uploadEvents(size)
      const programmingEnd = events.findIndex(([d, p]) => d === 0 && p === 1)
      for (const [i, e] of events.entries()) {
        shell.emit('iap_process', e)
        if (i === programmingEnd - 1) {
          await framesUntil(page, () => progress.getAttribute('data-progress'), '89')
          await expect(progress).toHaveAttribute('data-progress', String(Math.ceil((100 * size) / (size * 1.125))))
        }
        if (i === programmingEnd) await expect(progress).toHaveAttribute('data-progress', '89')
      }
      await framesUntil(page, () => progress.getAttribute('data-progress'), '100')
      await expect(progress).toHaveAttribute('data-progress', '100')
      flush.resolve(null)
      await framesUntil(page, () => page.locator('.n-message').count(), 1)
      await expect(page.locator('.n-message')).toContainText('Firmware uploaded successfully, device restarted')
      await expect(pill(page)).toHaveText('Device not connected')
      await expect.poll(() => shell.listens('iap_process')).toBe(false)
      await expect(page.locator('[data-test=language]')).toBeVisible()
    })
  }

  for (const size of [65_536, 1024 * 1024]) {
    test(`a ${size}-byte file is refused from its size, unread`, async ({ page, shell, open }) => {
      shell.onAll({
        device_list: [entry('Kestrin', 'IAP')],
        connect_device: true,
        iap_start: ({ data }: Record<string, unknown>) => (data as number[]).length,
      })
      await open()
      await continueUpdate(page)
      await page
        .locator('[data-test=iap] input[type=file]')
        .setInputFiles({ name: 'fw.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(size, 0x5a) })
      await expect(page.locator('.n-message')).toContainText('Firmware file mismatch, please check')
      expect(count(shell, 'iap_start')).toBe(0)
      expect(count(shell, 'iap_flush')).toBe(0)
      expect(shell.listens('iap_process')).toBe(false)
    })
  }

  test('a failed upload ends the bootloader connection with its error', async ({ page, shell, open }) => {
    shell.onAll({
      device_list: [entry('Kestrin', 'IAP')],
      connect_device: true,
      iap_start: 600,
      iap_flush: () => Promise.reject({ type: 'iap', data: 'command failed Erase' }),
    })
    await open()
    await continueUpdate(page)
    await page
      .locator('[data-test=iap] input[type=file]')
      .setInputFiles({ name: 'fw.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(600) })
    await expect(pill(page)).toHaveText('Connection error, reason: command failed Erase')
    await expect.poll(() => shell.listens('iap_process')).toBe(false)
  })

  test.describe('an upload that wrote no image data says its error, and nothing of an incomplete firmware', () => {
    for (const [name, script, reason] of [
      [
        'the Erase refused',
        { iap_start: reject({ type: 'iap', data: 'command failed Erase' }) },
        'command failed Erase',
      ],
      [
        'the first chunk refused',
        { iap_start: 10_000, iap_flush: reject({ type: 'iap', data: 'command failed Program' }) },
        'command failed Program',
      ],
    ] as const) {
      test(name, async ({ page, shell, open }) => {
        await openUpload(page, shell, open, script)
        await choose(page, 10_000)
        await expect(pill(page)).toHaveText(`Connection error, reason: ${reason}`)
        await page.clock.runFor(300)
        await expect(page.locator('.n-dialog')).toHaveCount(0)
        await expect(page.locator('[data-test=action]')).toHaveText('Continue update')
      })
    }
  })

  test('the page is busy from the first report to the last answer: nothing leaves the view', async ({
    page,
    shell,
    open,
  }) => {
    const start = deferred<number>()
    const flush = deferred<unknown>()
    await openUpload(page, shell, open, { iap_start: () => start.promise, iap_flush: () => flush.promise })
    const exit = headerButton(page, 'Exit')
    await expect(exit).toBeEnabled()
    await choose(page, 10_000)
    // iap_start erases the device: its first report.
    await called(shell, 'iap_start')
    await expect(exit).toBeDisabled()
    await exit.click({ force: true })
    await page.clock.runFor(100)
    await expect(page.locator('[data-test=iap]')).toBeVisible()
    await expect(pill(page)).toHaveText('Firmware Update Mode')
    start.resolve(10_000)
    await called(shell, 'iap_flush')
    for (const e of uploadEvents(10_000).slice(0, 50)) shell.emit('iap_process', e)
    await framesUntil(page, () => page.locator('[data-test=iap]').getAttribute('data-progress'), '27')
    await expect(exit).toBeDisabled()
    await exit.click({ force: true })
    await page.clock.runFor(100)
    await expect(page.locator('[data-test=iap]')).toBeVisible()
    // The view shows its own bar: no spinner covers it.
    await expect(page.locator('.main-spin .n-spin-body')).toHaveCount(0)
    for (const e of uploadEvents(10_000).slice(50)) shell.emit('iap_process', e)
    flush.resolve(null)
    await framesUntil(page, () => page.locator('.n-message').count(), 1)
    await expect(page.locator('.n-message')).toContainText('Firmware uploaded successfully, device restarted')
    await expect(pill(page)).toHaveText('Device not connected')
    await expect(page.locator('[data-test=language]')).toBeVisible()
    await expect(page.locator('[data-test=language] .n-base-selection--disabled')).toHaveCount(0)
    // Exit was never carried out: the page never ended the connection before the upload did.
    expect(count(shell, 'iap_flush')).toBe(1)
  })

  test('a refused image ends the busy state at once and says nothing of an incomplete firmware', async ({
    page,
    shell,
    open,
  }) => {
    await openUpload(page, shell, open, { iap_start: 0 })
    await choose(page, 600)
    await expect(page.locator('.n-message')).toContainText('Firmware file mismatch, please check')
    await expect(headerButton(page, 'Exit')).toBeEnabled()
    await expect(pill(page)).toHaveText('Firmware Update Mode')
    await expect(page.locator('.n-dialog')).toHaveCount(0)
  })

  test('the bar shows at 0 % at once, and is drawn at frames, never between them', async ({ page, shell, open }) => {
    const start = deferred<number>()
    const flush = deferred<unknown>()
    await openUpload(page, shell, open, { iap_start: () => start.promise, iap_flush: () => flush.promise })
    await choose(page, 10_000)
    await called(shell, 'iap_start')
    const bar = page.locator('[data-test=iap] [role=progressbar]')
    const progress = page.locator('[data-test=iap]')
    // Before the device has answered anything, the view says that the upload runs.
    await expect(bar).toBeVisible()
    await expect(bar).toHaveAttribute('aria-valuenow', '0')
    await expect(page.locator('[data-test=iap]')).toContainText('fw.bin')
    start.resolve(10_000)
    await called(shell, 'iap_flush')
    const events = uploadEvents(10_000)
    const programmed = events.findIndex(([d, p]) => d === 0 && p === 1) + 1
    // Every report of programming, and no frame: the bar has not been drawn again.
    for (const e of events.slice(0, programmed)) shell.emit('iap_process', e)
    expect(await delivered(page)).toBe(true)
    await expect(bar).toHaveAttribute('aria-valuenow', '0')
    await expect(progress).toHaveAttribute('data-progress', '0')
    // One frame draws the last value.
    await page.clock.runFor(FRAME_MS)
    await expect(progress).toHaveAttribute('data-progress', '89')
    await expect(bar).toHaveAttribute('aria-valuenow', '89')
    // Verifying, all at once: the bar still stops at 89 for that frame, then 100.
    for (const e of events.slice(programmed)) shell.emit('iap_process', e)
    expect(await delivered(page)).toBe(true)
    await expect(progress).toHaveAttribute('data-progress', '89')
    await page.clock.runFor(FRAME_MS)
    await expect(progress).toHaveAttribute('data-progress', '100')
    await expect(bar).toHaveAttribute('aria-valuenow', '100')
    // The answer closes the view only once the full bar has been on screen for a frame.
    flush.resolve(null)
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(await delivered(page)).toBe(true)
    await expect(bar).toHaveAttribute('aria-valuenow', '100')
    await framesUntil(page, () => page.locator('[data-test=iap]').count(), 0)
    await expect(page.locator('.n-message')).toContainText('Firmware uploaded successfully, device restarted')
  })

  for (const lang of ['en', 'zh', 'ja', 'ko', 'zhHant']) {
    const table = JSON.parse(readFileSync(new URL(`../src/i18n/${lang}.json`, import.meta.url), 'utf8')) as Record<
      string,
      string
    >
    test(`${lang}: an upload cut short says that the firmware is incomplete and how to finish it`, async ({
      page,
      shell,
      open,
    }) => {
      shell.files['.settings.dat'] = { language: lang }
      const flush = deferred<unknown>()
      await openUpload(page, shell, open, { iap_start: 10_000, iap_flush: () => flush.promise })
      await choose(page, 10_000)
      await called(shell, 'iap_flush')
      for (const e of uploadEvents(10_000).slice(0, 20)) shell.emit('iap_process', e)
      // The device is unplugged.
      flush.reject({ type: 'iap', data: 'device_disconnected' })
      const reason = table.connection_broke.replace('{e}', table.device_disconnected)
      await expect(pill(page)).toHaveText(reason)
      const notice = page.locator('.n-dialog')
      await expect(notice).toBeVisible()
      await expect(notice.locator('.n-dialog__content')).toHaveText(table.upload_incomplete)
      // The button of the device list that finishes the update, by its own name.
      expect(table.upload_incomplete).toContain(table.device_continue_upgrade)
      await notice.getByRole('button', { name: table.confirm, exact: true }).click()
      await settleOverlays(page)
      await expect(page.locator('[data-test=action]')).toHaveText(table.device_continue_upgrade)
      await expect(page.locator('[data-test=action]')).toBeEnabled()
    })

    test(`${lang}: a start the bootloader refuses says its error alone`, async ({ page, shell, open }) => {
      shell.files['.settings.dat'] = { language: lang }
      // Refused at the start: nothing reached the device, so the pill alone says what happened.
      await openUpload(page, shell, open, {
        iap_start: () => Promise.reject({ type: 'iap', data: 'command failed Erase' }),
      })
      await choose(page, 10_000)
      await expect(pill(page)).toHaveText(table.connection_broke.replace('{e}', 'command failed Erase'))
      await expect(page.locator('.n-dialog')).toHaveCount(0)
      expect(count(shell, 'iap_flush')).toBe(0)
    })

    test(`${lang}: a chunk the bootloader refuses after image data says the firmware is incomplete and how to finish it`, async ({
      page,
      shell,
      open,
    }) => {
      shell.files['.settings.dat'] = { language: lang }
      const flush = deferred<unknown>()
      await openUpload(page, shell, open, { iap_start: 10_000, iap_flush: () => flush.promise })
      await choose(page, 10_000)
      await called(shell, 'iap_flush')
      for (const e of uploadEvents(10_000).slice(0, 20)) shell.emit('iap_process', e)
      flush.reject({ type: 'iap', data: 'command failed Program' })
      await expect(pill(page)).toHaveText(table.connection_broke.replace('{e}', 'command failed Program'))
      const notice = page.locator('.n-dialog')
      await expect(notice.locator('.n-dialog__content')).toHaveText(table.upload_incomplete)
      expect(table.upload_incomplete).toContain(table.device_continue_upgrade)
    })
  }
})
