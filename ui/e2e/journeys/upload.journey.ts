// A firmware image uploaded to a 4-key keypad waiting in its bootloader.
import type { Page } from '@playwright/test'
import { test, expect, answerDialog, devices, headerButton, listedPaths, pill, recordListedPaths } from './fixture'
import { BOOT, bootReports, image } from './wire.mjs'

/** An image of `length` bytes carrying the image-kind mark at offsets 0x34 to 0x37. */
function firmware(length: number): Buffer {
  const data = Buffer.alloc(length)
  for (let i = 0; i < length; i++) data[i] = (i * 7 + 3) & 0xff
  data.set([0x73, 0x00, 0x10, 0x00], 0x34)
  return data
}

test('an image uploaded to the bootloader: bar to 100 %, the image on the wire', async ({ page, harness, open }) => {
  // Record every value the upload's progress bar shows, however briefly.
  await page.addInitScript(() => {
    const seen: number[] = []
    ;(window as unknown as { __progress: number[] }).__progress = seen
    new MutationObserver(() => {
      for (const bar of document.querySelectorAll('.n-upload [role=progressbar], .n-upload .n-progress')) {
        const value = Number(bar.getAttribute('aria-valuenow') ?? NaN)
        if (!Number.isNaN(value) && seen[seen.length - 1] !== value) seen.push(value)
      }
    }).observe(document, { subtree: true, childList: true, attributes: true })
  })
  await open()
  await harness.plug('boot4k', 'boot')
  await expect(devices(page)).toHaveCount(1)
  await expect(devices(page).locator('[data-test=version-tag]')).toHaveText('IAP')
  await devices(page).getByRole('button', { name: 'Continue update' }).click()
  await expect(pill(page)).toHaveText('Firmware Update Mode')

  const data = firmware(10_000)
  await page
    .locator('[data-test=iap] input[type=file]')
    .setInputFiles({ name: 'kestrin.bin', mimeType: 'application/octet-stream', buffer: data })
  await expect(page.getByText('Firmware uploaded successfully, device restarted')).toBeVisible({ timeout: 20_000 })
  await expect(pill(page)).toHaveText('Device not connected')

  const progress = await page.evaluate(() => (window as unknown as { __progress: number[] }).__progress)
  expect(progress.at(-1)).toBe(100)
  expect(progress).toContain(89)
  expect([...progress].sort((a, b) => a - b)).toEqual(progress)

  const reports = bootReports(await harness.wire('boot'))
  expect(reports[0].command).toBe(BOOT.Erase)
  expect(reports.at(-1)?.command).toBe(BOOT.End)
  expect(Buffer.from(image(reports, BOOT.Program)).equals(data)).toBe(true)
  expect(Buffer.from(image(reports, BOOT.Verify)).equals(data)).toBe(true)
})

/** Records at every frame what the upload view shows: the bar's value (null without a bar),
 *  whether the header's Exit button is disabled (null without one) and whether the view is there. */
async function recordFrames(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const frames: Frame[] = []
    ;(window as unknown as { __frames: Frame[] }).__frames = frames
    const sample = () => {
      const view = document.querySelector('[data-test=iap]')
      const bar = view?.querySelector('[role=progressbar]')
      const exit = [...document.querySelectorAll('.n-layout-header button')].find(
        (b) => b.textContent?.trim() === 'Exit',
      ) as HTMLButtonElement | undefined
      if (view)
        frames.push({
          bar: bar ? Number(bar.getAttribute('aria-valuenow')) : null,
          exitDisabled: exit ? exit.disabled : null,
        })
      requestAnimationFrame(sample)
    }
    requestAnimationFrame(sample)
  })
}
type Frame = { bar: number | null; exitDisabled: boolean | null }
const framesOf = (page: Page) => page.evaluate(() => (window as unknown as { __frames: Frame[] }).__frames)

const chooseImage = (page: Page, data: Buffer) =>
  page
    .locator('[data-test=iap] input[type=file]')
    .setInputFiles({ name: 'kestrin.bin', mimeType: 'application/octet-stream', buffer: data })

async function continueUpdate(page: Page): Promise<void> {
  await devices(page).getByRole('button', { name: 'Continue update' }).click()
  await expect(pill(page)).toHaveText('Firmware Update Mode')
}

test('a 65,535-byte image: busy throughout, the bar drawn from 0 through 89 to 100 before the view closes', async ({
  page,
  harness,
  open,
}) => {
  await recordFrames(page)
  await open()
  await harness.plug('boot4k', 'boot')
  await continueUpdate(page)
  await expect(headerButton(page, 'Exit')).toBeEnabled()
  const data = firmware(65_535)
  await chooseImage(page, data)
  await expect(page.getByText('Firmware uploaded successfully, device restarted')).toBeVisible({ timeout: 60_000 })
  await expect(pill(page)).toHaveText('Device not connected')

  // Every frame that showed the bar showed Exit disabled (nothing could leave the view).
  const shown = (await framesOf(page)).filter((f) => f.bar !== null)
  expect(shown.length).toBeGreaterThan(0)
  expect(shown.filter((f) => f.exitDisabled !== true)).toEqual([])
  // The bar showed at 0 % first, stopped at 89 % in a frame, and showed 100 % in the view.
  const values = shown.map((f) => f.bar!)
  expect(values[0]).toBe(0)
  expect(values).toContain(89)
  expect(values.at(-1)).toBe(100)
  expect([...values].sort((a, b) => a - b)).toEqual(values)

  const reports = bootReports(await harness.wire('boot'))
  expect(Buffer.from(image(reports, BOOT.Program)).equals(data)).toBe(true)
  expect(Buffer.from(image(reports, BOOT.Verify)).equals(data)).toBe(true)
  expect(reports.at(-1)?.command).toBe(BOOT.End)
})

test('unplugged mid-upload: the firmware is incomplete, the bootloader stays, "Continue update" finishes it', async ({
  page,
  harness,
  open,
}) => {
  await recordListedPaths(page)
  await open()
  await harness.plug('boot4k', 'boot')
  await continueUpdate(page)
  // The Erase, 199 Program reports, then the device is gone at the 201st report.
  await harness.fault('boot', 'disconnect', 201)
  await chooseImage(page, firmware(65_535))
  await expect(pill(page)).toHaveText('Connection error, reason: Device not connected')
  const notice = page.locator('.n-dialog')
  await expect(notice).toContainText(
    'The upload did not finish: the firmware on the device is incomplete. The device stays in its bootloader; ' +
      'press “Continue update” in the device list (plug the device in again first if it was unplugged) to finish the update.',
  )
  const cut = bootReports(await harness.wire('boot'))
  expect(cut[0].command).toBe(BOOT.Erase)
  expect(cut.filter((r) => r.command === BOOT.Program).length).toBeGreaterThanOrEqual(199)
  expect(cut.some((r) => r.command === BOOT.Verify || r.command === BOOT.End)).toBe(false)
  await answerDialog(page, 'Confirm')
  await expect(notice).toHaveCount(0)

  // Plugged in again, it comes up in its bootloader; "Continue update" finishes the update.
  // Its entry is a new one: the page may not have polled while none was plugged in, and the
  // gone entry counts one too.
  await harness.plug('boot4k', 'again')
  await expect.poll(() => listedPaths(page)).toEqual(['sim/again'])
  await expect(devices(page)).toHaveCount(1)
  await continueUpdate(page)
  const data = firmware(10_000)
  await chooseImage(page, data)
  await expect(page.getByText('Firmware uploaded successfully, device restarted')).toBeVisible({ timeout: 60_000 })
  const reports = bootReports(await harness.wire('again'))
  expect(Buffer.from(image(reports, BOOT.Program)).equals(data)).toBe(true)
  expect(Buffer.from(image(reports, BOOT.Verify)).equals(data)).toBe(true)
})
