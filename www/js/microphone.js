// The microphone's level check (capture only; nothing is recorded).
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  let microphone = null;

  async function toggle() {
    if (microphone) {
      microphone.stream.getTracks().forEach((track) => track.stop());
      microphone.context.close();
      microphone = null;
      $('mic-toggle').textContent = '开始检测';
      $('mic-status').textContent = '';
      $('level').style.width = '0';
      return;
    }
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const context = new AudioContext();
      const analyser = context.createAnalyser();
      context.createMediaStreamSource(stream).connect(analyser);
      const samples = new Uint8Array(analyser.fftSize);
      microphone = { stream, context };
      $('mic-toggle').textContent = '停止检测';
      $('mic-status').textContent = '麦克风工作正常，请说话测试音量。';
      const draw = () => {
        if (!microphone) return;
        analyser.getByteTimeDomainData(samples);
        let peak = 0;
        for (const sample of samples) peak = Math.max(peak, Math.abs(sample - 128));
        $('level').style.width = `${Math.min(100, (peak / 128) * 100)}%`;
        requestAnimationFrame(draw);
      };
      draw();
    } catch (error) {
      // No device is not a refusal: only a refusal is mended in the preferences.
      const missing = error && (error.name === 'NotFoundError' || error.name === 'OverconstrainedError');
      const refused = error && (error.name === 'NotAllowedError' || error.name === 'SecurityError');
      $('mic-status').textContent = missing ? '未检测到麦克风，请连接麦克风后重试。'
        : refused ? '无法使用麦克风：请在朗序菜单的“首选项”中允许使用麦克风。'
          : '无法使用麦克风，请重试。';
    }
  }

  window.TavuMicrophone = { toggle };
})();
