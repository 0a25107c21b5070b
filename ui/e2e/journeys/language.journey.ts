// The language choice is written to the settings store and read back at start-up.
import { test, expect, pill } from './fixture'

test('the language switched to Japanese stays after a reload', async ({ page, open }) => {
  await open()
  await expect(pill(page)).toHaveText('Device not connected')
  await page.locator('[data-test=language]').click()
  await page.locator('.n-base-select-option', { hasText: '日本語' }).click()
  await expect(pill(page)).toHaveText('デバイスが接続されていません')
  await expect(page.getByText('先にデバイスを接続してください')).toBeVisible()

  await page.reload()
  await expect(pill(page)).toHaveText('デバイスが接続されていません')
  await expect(page.getByText('先にデバイスを接続してください')).toBeVisible()
  await expect(page.locator('[data-test=language]')).toContainText('日本語')
})
